// The command line read with CLI11, its values checked, and a hint for a
// mistyped option.
#include "sim/program/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "sim/program/outcome.hpp"
#include "sim/program/shown_text.hpp"

namespace brelmo::sim {

namespace {

// Levenshtein distance kept in one row: row[j] holds the distance between the first i characters
// of a and the first j of b, and diagonal holds the previous row's row[j-1]. For example,
// "--ouptut" against "--output" gives 2, two substitutions.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Gathers the names a hint may suggest, each written with its dashes as a user would type it.
std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    // Options put in the empty group, such as --worker, are never suggested.
    if (option->get_group().empty()) {
      continue;  // hidden
    }
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
    for (const std::string& name : option->get_snames()) {
      names.push_back("-" + name);
    }
  }
  return names;
}

// "did you mean --output?" for the first unexpected argument that looks
// like a mistyped option.
std::string hint(const CLI::App& app) {
  for (const std::string& extra : app.remaining()) {
    // A lone "-" (standard input) is skipped by the size test.
    if (extra.size() > 1 && extra[0] == '-') {
      // The part from "=" on is cut off, so "--qualty=90" is weighed as "--qualty", which is 1
      // away from "--quality".
      const std::string nearest =
          nearest_option(extra.substr(0, extra.find('=')), option_names(app));
      if (!nearest.empty()) {
        return " (did you mean " + nearest + "?)";
      }
    }
  }
  return " (brelmo_sim --help lists the options)";
}

}  // namespace

std::string nearest_option(std::string_view typed, const std::vector<std::string>& known) {
  std::string nearest;
  // A name of 6 or more characters may be up to 2 edits away, a shorter one up to 1. With the
  // strict comparison, a tie keeps the name listed first, and an empty list gives an empty result.
  // For example, "--ouptut" (8 characters, distance 2) finds "--output".
  std::size_t best = typed.size() >= 6 ? 3 : 2;  // more is another word, not a typo
  for (const std::string& name : known) {
    const std::size_t distance = edit_distance(typed, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

namespace {

// A whole number from `least` to `most`, or one line that says so.
std::uint64_t whole_number(const std::string& option, const std::string& text, std::uint64_t least,
                           std::uint64_t most) {
  std::uint64_t value = 0;
  // Rejects a sign, spaces, trailing text such as "4x" and overflow. For example, "--jobs 0" fails
  // the lower bound with "--jobs must be a whole number from 1 to 1024 (got 0)".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < least ||
      value > most) {
    throw UsageError(option + " must be a whole number from " + std::to_string(least) + " to " +
                     std::to_string(most) + " (got " + shown(text) + ")");
  }
  return value;
}

// The options as written, before they are checked.
struct Written {
  // Kept as text so that the program's own checks, not CLI11, decide what is accepted and word the
  // message.
  std::optional<std::string> jobs;
  std::optional<std::string> quality;
  std::optional<std::string> max_pixels;
  std::optional<std::string> max_metadata;
  std::optional<std::string> alpha_bits;
  std::optional<std::string> height;
  std::optional<std::string> width;
  std::optional<std::string> failing_member;
};

// Builds the host's answers and its refused member from the Host simulation options; it runs even
// when none of them is given.
HostBehaviour host_behaviour(const Written& written) {
  HostBehaviour behaviour;
  // Each entry pairs an option with the host member it answers and a pointer to what was written
  // for it.
  for (const auto& [option, member, text] :
       {std::tuple{"--alphabits", "Vok_GetAlphabits", &written.alpha_bits},
        std::tuple{"--height", "Vok_BufferHeight", &written.height},
        std::tuple{"--width", "Vok_BufferWidth", &written.width}}) {
    if (*text) {
      try {
        // parse_answer's invalid_argument becomes a UsageError that names the option and lists the
        // kinds of answer accepted.
        behaviour.answers[member] = parse_answer(**text);
      } catch (const std::invalid_argument&) {
        throw UsageError(std::string(option) + " must be a number, empty, null, true, false, " +
                         "object or text:... (got " + shown(**text) + ")");
      }
    }
  }
  if (written.failing_member) {
    // The message lists every known member, separated by commas.
    if (!host_members().contains(*written.failing_member)) {
      std::string members;
      for (const std::string& member : host_members()) {
        members += (members.empty() ? "" : ", ") + member;
      }
      throw UsageError("--fail must name a member of the host: " + members + " (got " +
                       shown(*written.failing_member) + ")");
    }
    behaviour.refused.insert(*written.failing_member);
  }
  // The picture is written only after a successful run, so the host may
  // lend its planes to the filter rather than copy them.
  behaviour.lend_planes = true;
  return behaviour;
}

// Only options that were given overwrite the defaults already in line.
void check_values(const Written& written, CommandLine& line) {
  if (written.jobs) {
    // The range 1 to 1024 fits in unsigned.
    line.jobs = static_cast<unsigned>(whole_number("--jobs", *written.jobs, 1, 1024));
  }
  if (written.quality) {
    line.settings.write.quality =
        static_cast<int>(whole_number("--quality", *written.quality, 1, 100));
  }
  if (written.max_pixels) {
    line.settings.limits.max_pixels = whole_number("--max-pixels", *written.max_pixels, 1,
                                                   std::numeric_limits<std::uint64_t>::max());
  }
  if (written.max_metadata) {
    line.settings.limits.max_metadata = whole_number("--max-metadata", *written.max_metadata, 1,
                                                     std::numeric_limits<std::uint64_t>::max());
  }
  line.settings.host = host_behaviour(written);
}

}  // namespace

// CLI11 first parses into line and written, then check_values turns the written text into numbers
// and host answers, so CLI11's own errors come before range errors.
std::optional<CommandLine> parse_command_line(int argc, char** argv) {
  CLI::App app{"Simulated picture host: starts the Brelmo_pf filter on a picture.", "brelmo_sim"};
  app.set_version_flag("--version", "brelmo_sim " BRELMO_VERSION);
  CommandLine line;
  Written written;
  app.add_option("INPUT", line.inputs,
                 "picture files: JPEG, PNG, TIFF, WebP, GIF, HEIF/AVIF, JPEG XL; '-': standard "
                 "input (default: an embedded photograph). A name is only a name: brackets in "
                 "it are part of it")
      ->type_name("");
  app.add_option("-o,--output", line.output,
                 "where the host writes the picture on refresh (default toned.png); the extension "
                 "names the format, saver options may follow in brackets: toned.jpg[Q=90]. For "
                 "several inputs a folder, out/, or a name pattern, out/%s-toned.jpg (%s: the "
                 "input's name without its extension); an extension alone, .jpg, writes to "
                 "standard output")
      ->type_name("FILE");
  app.add_option("-j,--jobs", written.jobs,
                 "pictures toned at once in a batch, 1 to 1024 (default: one per core, fewer "
                 "when memory is short)")
      ->type_name("N");
  app.add_option("-q,--quality", written.quality,
                 "quality of JPEG, WebP, HEIF/AVIF, JPEG XL, 1 to 100")
      ->type_name("N");
  app.add_flag("--strip", line.settings.write.strip,
               "write no metadata blocks: no EXIF, XMP, IPTC or colour profile (PNG and TIFF "
               "still say the resolution in their own fields)");
  app.add_option("--max-pixels", written.max_pixels,
                 "read pictures of up to this many pixels, however little data they carry; refuse "
                 "larger ones (default: 128 million, and sparse data refused beyond 16 million)")
      ->type_name("N");
  app.add_option("--max-metadata", written.max_metadata,
                 "read metadata blocks (EXIF, XMP, IPTC, colour profile, PNG text) of up to this "
                 "many bytes, and up to a hundredth as many XMP properties or IPTC datasets; "
                 "larger ones are left out with a warning (default: 1 MB and 10,000 items; "
                 "IPTC 256 KB, colour profile 4 MB)")
      ->type_name("BYTES");
  app.add_flag("--times", line.settings.show_times,
               "after the job, how long reading, toning (the filter's run) and writing took");
  constexpr const char* kHost = "Host simulation (how the host answers the filter)";
  app.add_option("--alphabits", written.alpha_bits,
                 "answer for Vok_GetAlphabits: a number, empty, null, true, false, object or "
                 "text:... (default 1)")
      ->type_name("ANSWER")
      ->group(kHost);
  app.add_option("--height", written.height, "answer for Vok_BufferHeight (default: the picture's)")
      ->type_name("ANSWER")
      ->group(kHost);
  app.add_option("--width", written.width, "answer for Vok_BufferWidth (default: the picture's)")
      ->type_name("ANSWER")
      ->group(kHost);
  app.add_option("--fail", written.failing_member, "a member the host refuses: Vok_Refresh, ...")
      ->type_name("MEMBER")
      ->group(kHost);
  app.add_option("--trace", line.settings.trace_path,
                 "write one line per call to FILE ('-': standard output)")
      ->type_name("FILE")
      ->group(kHost);
  // The empty group hides it from --help and from hints.
  app.add_flag("--worker", line.worker)->group("");  // started by a batch
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    app.exit(done);
    return std::nullopt;
  } catch (const CLI::ExtrasError& failure) {
    std::string reason = failure.what();
    // Only the first line of the message is kept; when there is no newline, find gives npos, min
    // clamps it to the size and nothing is erased.
    throw UsageError(shown(reason.erase(std::min(reason.find('\n'), reason.size()))) + hint(app));
  } catch (const CLI::ParseError& failure) {
    std::string reason = failure.what();
    reason.erase(std::min(reason.find('\n'), reason.size()));
    throw UsageError(shown(reason) + " (brelmo_sim --help lists the options)");
  }
  check_values(written, line);
  return line;
}

// Without --trace, any number of jobs and any output goes.
void check_combination(const CommandLine& command_line, const std::vector<PictureJob>& jobs) {
  const std::optional<std::string>& trace = command_line.settings.trace_path;
  if (!trace) {
    return;
  }
  if (jobs.size() > 1) {
    throw UsageError("--trace follows one picture's run: give one input");
  }
  // jobs holds exactly one picture here, so front() is the one run traced.
  if (*trace == "-" && Output(jobs.front().output).standard_output()) {
    throw UsageError("--trace - and -o " + shown(jobs.front().output) +
                     " would both use standard output: give the trace a file");
  }
}

}  // namespace brelmo::sim
