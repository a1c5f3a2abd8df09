// The command line read with CLI11, a hint for a mistyped option, and the
// arguments of a batch's worker.
#include "sim/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <numeric>
#include <stdexcept>

#include "sim/outcome.hpp"

namespace brelmo::sim {

namespace {

// Levenshtein distance kept in one row: after pass i, row[j] is the distance between a's first i
// characters and b's first j, and diagonal carries the previous pass's row[j - 1]; "--outpt"
// against "--output" gives 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // Deleting, inserting, or substituting, and a substitution is free when the two characters
      // match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Long names get "--" and short names "-", as typed; options with an empty group, such as
// --worker, are never offered as a hint.
std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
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
    // A lone "-" means standard input, so only longer arguments starting with a dash are taken for
    // options.
    if (extra.size() > 1 && extra[0] == '-') {
      // The part before '=' is compared, so "--outptu=x.png" is matched as "--outptu".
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
  // A name wins only when it is strictly closer than best, so a typed name of six or more
  // characters allows a distance of up to 2 and a shorter one up to 1; on a tie the earlier name
  // in known stays. "--qualty" (8 characters) is 1 away from "--quality" and is chosen.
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

std::optional<CommandLine> parse_command_line(int argc, char** argv) {
  CLI::App app{"Simulated picture host: starts the Brelmo_pf filter on a picture.", "brelmo_sim"};
  // BRELMO_VERSION is joined to the literal at compile time, so it must expand to a string
  // literal.
  app.set_version_flag("--version", "brelmo_sim " BRELMO_VERSION);
  CommandLine line;
  app.add_option("INPUT", line.inputs,
                 "picture files: JPEG, PNG, TIFF, WebP, GIF, HEIF/AVIF, JPEG XL; '-': standard "
                 "input (default: an embedded photograph)");
  app.add_option("-o,--output", line.output,
                 "where the host writes the picture on refresh (default toned.png); the extension "
                 "names the format, saver options may follow in brackets: toned.jpg[Q=90]. For "
                 "several inputs a folder, out/, or a name pattern, out/%s-toned.jpg; an "
                 "extension alone, .jpg, writes to standard output");
  app.add_option("-j,--jobs", line.jobs,
                 "pictures toned at once in a batch (default: one per core, fewer when memory "
                 "is short)")
      ->check(CLI::Range(1U, 1024U));
  app.add_option("-q,--quality", line.write.quality, "quality of JPEG, WebP, HEIF/AVIF, JPEG XL")
      ->check(CLI::Range(1, 100));
  app.add_flag("--strip", line.write.strip,
               "write no metadata: no EXIF, XMP, IPTC, resolution or colour profile");
  app.add_option("--max-pixels", line.limits.max_pixels,
                 "read pictures of up to this many pixels, however little data they carry; refuse "
                 "larger ones (default: 128 million, and sparse data refused beyond 16 million)")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-metadata", line.limits.max_metadata,
                 "read metadata blocks (EXIF, XMP, IPTC, colour profile, PNG text) of up to this "
                 "many bytes, and up to a hundredth as many XMP properties or IPTC datasets; "
                 "larger ones are left out with a warning (default: 1 MB and 10,000 items; "
                 "IPTC 256 KB, colour profile 4 MB)")
      ->check(CLI::PositiveNumber);
  app.add_option("--alphabits", line.alpha_bits,
                 "answer for Vok_GetAlphabits: a number, empty, null, true, false, object or "
                 "text:... (default 1)");
  app.add_option("--height", line.height, "answer for Vok_BufferHeight (default: the picture's)");
  app.add_option("--width", line.width, "answer for Vok_BufferWidth (default: the picture's)");
  // Only names listed by host_members() are accepted.
  app.add_option("--fail", line.failing_member, "a member the host refuses")
      ->check(CLI::IsMember(host_members()));
  app.add_option("--trace", line.trace_path,
                 "write one line per call to FILE ('-': standard output)");
  app.add_flag("--times", line.show_times,
               "after the job, how long reading, toning (the filter's run) and writing took");
  // The empty group hides the flag from --help and from the hints.
  app.add_flag("--worker", line.worker)->group("");  // started by a batch
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    app.exit(done);
    return std::nullopt;
  } catch (const CLI::ExtrasError& failure) {
    std::string reason = failure.what();
    // With no newline, find gives npos and std::min turns the erase into one from size(), which
    // removes nothing; only the message's first line is kept, followed by the hint.
    throw UsageError(reason.erase(std::min(reason.find('\n'), reason.size())) + hint(app));
  } catch (const CLI::ParseError& failure) {
    std::string reason = failure.what();
    reason.erase(std::min(reason.find('\n'), reason.size()));
    throw UsageError(reason + " (brelmo_sim --help lists the options)");
  }
  return line;
}

HostBehaviour host_behaviour(const CommandLine& command_line) {
  HostBehaviour behaviour;
  try {
    // Pointers to the optional strings: *text tests whether the option was given and **text is its
    // text; options not given leave their member without an answer.
    for (const auto& [member, text] : {std::pair{"Vok_GetAlphabits", &command_line.alpha_bits},
                                       std::pair{"Vok_BufferHeight", &command_line.height},
                                       std::pair{"Vok_BufferWidth", &command_line.width}}) {
      if (*text) {
        behaviour.answers[member] = parse_answer(**text);
      }
    }
  } catch (const std::invalid_argument& failure) {
    // A text that parse_answer rejects becomes a usage error, like any other bad option.
    throw UsageError(failure.what());
  }
  if (command_line.failing_member) {
    behaviour.refused.insert(*command_line.failing_member);
  }
  // The picture is written only after a successful run, so the host may
  // lend its planes to the filter rather than copy them.
  behaviour.lend_planes = true;
  return behaviour;
}

void check_combination(const CommandLine& command_line, const std::vector<PictureJob>& jobs) {
  if (!command_line.trace_path) {
    return;
  }
  if (jobs.size() > 1) {
    throw UsageError("--trace follows one picture's run: give one input");
  }
  // The trace's "-" and a standard-output picture cannot share one stream.
  if (*command_line.trace_path == "-" && is_standard_output(jobs.front().output)) {
    throw UsageError("--trace - and -o " + jobs.front().output +
                     " would both use standard output: give the trace a file");
  }
}

// Inputs, output, jobs and the trace are not passed on, because the batch sends each picture's
// names on the worker's standard input.
std::vector<std::string> worker_arguments(const CommandLine& command_line) {
  std::vector<std::string> arguments{"--worker"};
  const auto pass = [&](const char* name, const std::optional<std::string>& value) {
    if (value) {
      // "--height=-2" keeps a negative answer from looking like an option.
      arguments.push_back(std::string(name) + "=" + *value);
    }
  };
  pass("--alphabits", command_line.alpha_bits);
  pass("--height", command_line.height);
  pass("--width", command_line.width);
  pass("--fail", command_line.failing_member);
  // Zero counts as not given for quality and both limits, so the worker is left with the same
  // unset value.
  if (command_line.write.quality != 0) {
    pass("--quality", std::to_string(command_line.write.quality));
  }
  if (command_line.limits.max_pixels != 0) {
    pass("--max-pixels", std::to_string(command_line.limits.max_pixels));
  }
  if (command_line.limits.max_metadata != 0) {
    pass("--max-metadata", std::to_string(command_line.limits.max_metadata));
  }
  if (command_line.write.strip) {
    arguments.emplace_back("--strip");
  }
  if (command_line.show_times) {
    arguments.emplace_back("--times");
  }
  return arguments;
}

}  // namespace brelmo::sim
