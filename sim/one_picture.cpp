// One picture in this process: the host class registered here serves this
// picture's run alone.
#include "sim/one_picture.hpp"

#include <unistd.h>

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

namespace brelmo::sim {

namespace {

// When each phase of the job ended, for --times.
class PhaseClock {
 public:
  void ended(const char* phase) {
    const auto now = std::chrono::steady_clock::now();
    phases_.emplace_back(phase, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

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

// Where --trace goes: nowhere, standard output, or a file opened before the
// picture is read.
class Trace {
 public:
  explicit Trace(const std::optional<std::string>& path) {
    if (!path) {
      return;
    }
    if (*path == "-") {
      stream_ = &std::cout;
      return;
    }
    file_.open(*path);
    if (!file_) {
      throw UsageError("cannot write the trace to " + *path);
    }
    stream_ = &file_;
  }

  std::ostream* stream() const { return stream_; }

 private:
  std::ofstream file_;
  std::ostream* stream_ = nullptr;
};

// Step 1: everything about the input and the output that can be known
// before reading.
void check_ends(const PictureJob& job, const CommandLine& command_line) {
  if (job.input == "-" && isatty(STDIN_FILENO) != 0) {
    throw UsageError(
        "- reads the picture from standard input, which is a terminal: pipe or redirect a "
        "picture into it");
  }
  if (is_standard_output(job.output) && isatty(STDOUT_FILENO) != 0) {
    throw UsageError("-o " + job.output +
                     " writes the picture to standard output, which is a terminal: redirect it "
                     "to a file or a pipe");
  }
  check_writable(job.output, command_line.write);
}

// Step 2.
Picture read(const PictureJob& job, const CommandLine& command_line, PhaseProgress& progress) {
  Picture picture;
  ReadLimits limits = command_line.limits;
  // The formats' extents are the same both ways round, so the picture's
  // orientation does not matter here.
  limits.check_extents = [&](std::size_t columns, std::size_t rows) {
    check_fits(job.output, columns, rows);
  };
  try {
    picture = job.input.empty()
                  ? default_picture()
                  : read_picture(
                        job.input, [&](int percent) { progress.show("Reading", percent); }, limits);
  } catch (const std::bad_alloc&) {
    throw PictureError("not enough memory to hold " + job.input);
  }
  if (!picture.warning.empty()) {
    progress.clear();
    std::cerr << "brelmo_sim: warning: " << (job.input == "-" ? "standard input" : job.input)
              << ": " << picture.warning << '\n';
  }
  return picture;
}

// Step 4, when the filter asks the host to show the picture: a failure to
// write is the host's failure to show it, which the filter reports.
void write(const Picture& picture, const PictureJob& job, const CommandLine& command_line,
           PhaseProgress& progress) {
  try {
    const std::string warning = write_picture(
        picture, job.output, [&](int percent) { progress.show("Writing", percent); },
        command_line.write);
    progress.clear();
    if (!warning.empty()) {
      std::cerr << "brelmo_sim: warning: " << warning << '\n';
    }
  } catch (const std::exception& failure) {
    progress.clear();
    throw FilterError(error_number::kFail,
                      std::string("The host could not show the picture: ") + failure.what());
  }
}

class ProgramObserver final : public HostObserver {
 public:
  ProgramObserver(const PictureJob& job, const CommandLine& command_line, std::ostream* trace,
                  PhaseProgress& progress, PhaseClock& clock)
      : job_(job), command_line_(command_line), trace_(trace), progress_(progress), clock_(clock) {}

  void called(std::string_view line) override {
    if (trace_ != nullptr) {
      *trace_ << line << '\n' << std::flush;
    }
  }

  // The filter ends its run with progress 0; the bar stays until writing.
  void progress(double percent) override {
    if (percent > 0) {
      progress_.show("Toning", percent);
    }
  }

  void refreshed(const Picture& picture) override {
    clock_.ended("toning");
    write(picture, job_, command_line_, progress_);
    clock_.ended("writing");
  }

 private:
  const PictureJob& job_;
  const CommandLine& command_line_;
  std::ostream* trace_;
  PhaseProgress& progress_;
  PhaseClock& clock_;
};

// Step 3: the filter's run, through the same entry as Brelmo_pf, against
// a host over the picture registered for this run.
Outcome run(Picture& picture, const HostBehaviour& behaviour, HostObserver& observer) {
  const portable::ClassRegistration registration(
      kHostProgId, [&] { return std::make_unique<PictureHost>(picture, behaviour, observer); });
  return filter_main() == 0 ? Outcome::kDone : Outcome::kFilterFailed;
}

}  // namespace

Outcome tone_picture(const PictureJob& job, const CommandLine& command_line,
                     PhaseProgress& progress) {
  const HostBehaviour behaviour = host_behaviour(command_line);
  check_ends(job, command_line);
  const Trace trace(command_line.trace_path);
  PhaseClock clock;
  Picture picture = read(job, command_line, progress);
  clock.ended("reading");
  ProgramObserver observer(job, command_line, trace.stream(), progress, clock);
  const Outcome outcome = run(picture, behaviour, observer);
  progress.clear();
  if (command_line.show_times) {
    clock.report();
  }
  return outcome;
}

Outcome tone_and_report(const PictureJob& job, const CommandLine& command_line,
                        PhaseProgress& progress) {
  try {
    return tone_picture(job, command_line, progress);
  } catch (const std::exception& failure) {
    progress.clear();
    std::cerr << "brelmo_sim: " << failure.what() << '\n';
    return Outcome::kUnusable;
  }
}

}  // namespace brelmo::sim
