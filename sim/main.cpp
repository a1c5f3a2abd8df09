// brelmo_sim: a picture program in miniature. It holds a picture, registers
// the host class in-process and starts the filter through the same entry as
// Brelmo_pf, answering the host members as told on the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "run/entry.hpp"
#include "sim/picture.hpp"
#include "sim/picture_host.hpp"

namespace {

using brelmo::sim::Picture;

// One line on the terminal that follows the whole job: reading the
// picture, the filter's run as it reports its progress, writing.
class ProgressLine {
 public:
  // When shown is false every show does nothing and clear finds nothing visible.
  explicit ProgressLine(bool shown) : shown_(shown) {}
  // Erasing on destruction means an early return leaves no half-drawn bar on the terminal.
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void show(const char* phase, double percent) {
    if (!shown_) {
      return;
    }
    // Shown truncated and clamped to 0..100: 99.7 shows 99, 130 shows 100.
    const int whole = std::clamp(static_cast<int>(percent), 0, 100);
    // The phase is compared by pointer, as callers pass string literals; calls at 4.1 and 4.6 draw
    // once, since the whole percent is 4 both times.
    if (visible_ && phase == phase_ && whole == percent_) {
      return;
    }
    phase_ = phase;
    percent_ = whole;
    constexpr int kWidth = 40;
    // 50 percent fills 20 of the 40 cells; out-of-range values clamp to an empty or full bar.
    const int filled = std::clamp(static_cast<int>(percent * kWidth / 100), 0, kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    // The carriage return puts each draw over the last; the phase is padded to 7 columns.
    std::fprintf(stderr, "\r%-7s [%s] %3d%%", phase, bar.c_str(), whole);
    std::fflush(stderr);
    visible_ = true;
  }

  void clear() {
    if (visible_) {
      // A drawn line is 55 columns (7 for the phase, 40 for the bar, 8 besides), so 60 spaces
      // cover all of it.
      std::fprintf(stderr, "\r%60s\r", "");
      std::fflush(stderr);
      visible_ = false;
    }
  }

 private:
  bool shown_;
  bool visible_ = false;
  const char* phase_ = nullptr;
  int percent_ = -1;
};

// When each phase of the job ended, for --times.
class PhaseClock {
 public:
  // Each span runs from the previous call, or from construction for the first, so the phases add
  // up to the whole job.
  void ended(const char* phase) {
    const auto now = std::chrono::steady_clock::now();
    phases_.emplace_back(phase, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

  // e.g. "brelmo_sim: times: reading 0.120 s toning 1.500 s writing 0.300 s".
  void report() const {
    std::string line = "brelmo_sim: times:";
    for (const auto& [phase, seconds] : phases_) {
      char text[64];
      std::snprintf(text, sizeof text, " %s %.3f s", phase, seconds);
      line += text;
    }
    std::cerr << line << '\n';
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::vector<std::pair<const char*, double>> phases_;
};

class ProgramObserver final : public brelmo::sim::HostObserver {
 public:
  ProgramObserver(std::ostream* trace, std::string output, ProgressLine& progress,
                  PhaseClock& clock)
      : trace_(trace), output_(std::move(output)), progress_(progress), clock_(clock) {}

  // Flushed per line, so the trace holds every call up to the one in progress if the process ends.
  void called(std::string_view line) override {
    if (trace_ != nullptr) {
      *trace_ << line << '\n' << std::flush;
    }
  }

  // The filter ends its run with progress 0; the bar stays until writing.
  void progress(double percent) override {
    // A zero would redraw the bar empty; skipping it keeps the last toning state on screen.
    if (percent > 0) {
      progress_.show("Toning", percent);
    }
  }

  // The picture is written during the filter's refresh call, so toning ends and writing is timed
  // inside the filter's run.
  void refreshed(const Picture& picture) override {
    clock_.ended("toning");
    try {
      brelmo::sim::write_picture(picture, output_,
                                 [this](int percent) { progress_.show("Writing", percent); });
      progress_.clear();
      clock_.ended("writing");
    } catch (const std::exception& failure) {
      progress_.clear();
      // Turned into a FilterError, which invoke passes to the filter as the host's failure to show
      // the picture.
      throw brelmo::FilterError(
          brelmo::error_number::kFail,
          std::string("The host could not show the picture: ") + failure.what());
    }
  }

 private:
  std::ostream* trace_;
  std::string output_;
  ProgressLine& progress_;
  PhaseClock& clock_;
};

// Every failure this program reports itself exits with status 2.
int fail(const std::string& reason) {
  std::cerr << "brelmo_sim: " << reason << '\n';
  return 2;
}

int simulate(int argc, char** argv) {
  CLI::App app{"Simulated picture host: starts the Brelmo_pf filter on a picture.", "brelmo_sim"};
  std::string input;
  std::string output = "toned.png";
  std::optional<std::string> alpha_bits;
  std::optional<std::string> height;
  std::optional<std::string> width;
  std::optional<std::string> failing_member;
  std::optional<std::string> trace_path;
  app.add_option("INPUT", input,
                 "picture file: JPEG, PNG, TIFF, WebP, GIF, HEIF/AVIF, JPEG XL (default: an "
                 "embedded photograph)");
  app.add_option("-o", output,
                 "where the host writes the picture on refresh; the extension names the format, "
                 "saver options may follow in brackets: toned.jpg[Q=90]")
      ->capture_default_str();
  app.add_option("--alphabits", alpha_bits,
                 "answer for Vok_GetAlphabits: a number, empty, null, true, false, object or "
                 "text:... (default 1)");
  app.add_option("--height", height, "answer for Vok_BufferHeight (default: the picture's)");
  app.add_option("--width", width, "answer for Vok_BufferWidth (default: the picture's)");
  app.add_option("--fail", failing_member, "a member the host refuses")
      ->check(CLI::IsMember(brelmo::sim::host_members()));
  app.add_option("--trace", trace_path, "write one line per call to FILE ('-': standard output)");
  bool show_times = false;
  app.add_flag("--times", show_times,
               "after the job, how long reading, toning (the filter's run) and writing took");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    // A help request ends here through CLI11's own exit handling rather than as a failure.
    return app.exit(done);
  } catch (const CLI::ParseError& failure) {
    std::string reason = failure.what();
    // Only the first line of the parser's message is kept.
    reason.erase(std::min(reason.find('\n'), reason.size()));
    return fail(reason + " (brelmo_sim --help lists the options)");
  }

  brelmo::sim::HostBehaviour behaviour;
  try {
    // Only the flags given enter behaviour.answers; the other members keep the picture's own
    // answers.
    for (const auto& [member, text] :
         {std::pair{"Vok_GetAlphabits", &alpha_bits}, std::pair{"Vok_BufferHeight", &height},
          std::pair{"Vok_BufferWidth", &width}}) {
      if (*text) {
        behaviour.answers[member] = brelmo::sim::parse_answer(**text);
      }
    }
  } catch (const std::invalid_argument& failure) {
    return fail(failure.what());
  }
  if (failing_member) {
    behaviour.refused.insert(*failing_member);
  }
  // The picture is written only after a successful run, so the host may
  // lend its planes to the filter rather than copy them.
  behaviour.lend_planes = true;

  // Drawn only when standard error is a terminal, so redirected errors carry no carriage-return
  // redraws.
  ProgressLine progress(isatty(STDERR_FILENO) != 0);
  PhaseClock clock;
  Picture picture;
  try {
    // The output is checked before the picture is read, ahead of a read that can be long.
    brelmo::sim::check_writable(output);
    picture = input.empty() ? brelmo::sim::default_picture()
                            : brelmo::sim::read_picture(
                                  input, [&](int percent) { progress.show("Reading", percent); });
  } catch (const brelmo::sim::PictureError& failure) {
    progress.clear();
    return fail(failure.what());
  } catch (const std::bad_alloc&) {
    progress.clear();
    return fail("not enough memory to hold " + input);
  }

  // The reading span starts at the clock's construction, just before the read.
  clock.ended("reading");
  std::ofstream trace_file;
  std::ostream* trace = nullptr;
  if (trace_path) {
    if (*trace_path == "-") {
      trace = &std::cout;
    } else {
      trace_file.open(*trace_path);
      if (!trace_file) {
        progress.clear();
        return fail("cannot write the trace to " + *trace_path);
      }
      trace = &trace_file;
    }
  }

  ProgramObserver observer(trace, output, progress, clock);
  // Each time the factory is called it builds a PictureHost over this picture, its own copy of
  // behaviour and this observer.
  const brelmo::portable::ClassRegistration registration(brelmo::kHostProgId, [&] {
    return std::make_unique<brelmo::sim::PictureHost>(picture, behaviour, observer);
  });
  // The filter's status is the program's status.
  const int status = brelmo::filter_main();
  // Cleared again for a run that ends without a refresh, which would leave the toning bar up.
  progress.clear();
  if (show_times) {
    clock.report();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 2;
  try {
    status = simulate(argc, argv);
  } catch (const std::exception& failure) {
    status = fail(failure.what());
  }
  // Runs after a normal return and after a caught exception alike, just before exit.
  brelmo::sim::stop_picture_library();
  return status;
}
