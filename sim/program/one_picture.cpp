// One picture in this process: the host class registered here serves this
// picture's run alone.
#include "sim/program/one_picture.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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
#include "sim/files/read/picture_reader.hpp"
#include "sim/files/write/picture_writer.hpp"
#include "sim/host/picture_host.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"
#include "sim/program/shown_text.hpp"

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

  void print_times(PhaseProgress& progress) const {
    std::string line = "times:";
    for (const auto& [phase, seconds] : phases_) {
      char text[64];
      std::snprintf(text, sizeof text, " %s %.3f s", phase, seconds);
      line += text;
    }
    progress.tell(line);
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
      throw UsageError("cannot write the trace to " + shown(*path));
    }
    stream_ = &file_;
  }

  std::ostream* stream() const { return stream_; }

 private:
  std::ofstream file_;
  std::ostream* stream_ = nullptr;
};

// Step 1: what can be known about the input before reading (the output
// is checked by check_outputs, and again as it is written).
void check_input(const PictureJob& job) {
  if (job.input == "-" && isatty(STDIN_FILENO) != 0) {
    throw UsageError(
        "- reads the picture from standard input, which is a terminal: pipe or redirect a "
        "picture into it");
  }
}

// Step 2.
Picture read_input(const PictureJob& job, const Output& output, const RunSettings& settings,
                   PhaseProgress& progress) {
  Picture picture;
  ReadLimits limits = settings.limits;
  // The formats' extents are the same both ways round, so the picture's
  // orientation does not matter here.
  limits.check_extents = [&](std::size_t columns, std::size_t rows) {
    output.check_fits(columns, rows);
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
    progress.tell("warning: " + (job.input == "-" ? std::string("standard input") : job.input) +
                  ": " + picture.warning);
  }
  return picture;
}

// Whether a failure to write came from a full disk (or a quota).
bool disk_full(int error, const std::string& message) {
  for (const int full : {ENOSPC, EDQUOT}) {
    if (error == full || message.ends_with(std::strerror(full))) {
      return true;
    }
  }
  return false;
}

// Step 4, when the filter asks the host to show the picture: a failure to
// write is the host's failure to show it, which the filter reports.
void show_picture(const Picture& picture, const Output& output, const RunSettings& settings,
                  PhaseProgress& progress, bool& full) {
  try {
    const std::string warning = write_picture(
        picture, output, [&](int percent) { progress.show("Writing", percent); }, settings.write);
    progress.clear();
    if (!warning.empty()) {
      std::cerr << "brelmo_sim: warning: " << shown(warning) << '\n';
    }
  } catch (const std::exception& failure) {
    const int error = errno;
    progress.clear();
    full = disk_full(error, failure.what());
    throw FilterError(error_number::kFail,
                      "The host could not show the picture: " + shown(failure.what()));
  }
}

class ProgramObserver final : public HostObserver {
 public:
  ProgramObserver(const Output& output, const RunSettings& settings, std::ostream* trace,
                  PhaseProgress& progress, PhaseClock& clock)
      : output_(output), settings_(settings), trace_(trace), progress_(progress), clock_(clock) {}

  bool disk_full() const { return disk_full_; }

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
    show_picture(picture, output_, settings_, progress_, disk_full_);
    clock_.ended("writing");
  }

  // The filter is done with the host; a failure it presents next must not
  // run on from the bar.
  void released() override { progress_.clear(); }

 private:
  const Output& output_;
  const RunSettings& settings_;
  std::ostream* trace_;
  PhaseProgress& progress_;
  PhaseClock& clock_;
  bool disk_full_ = false;
};

// Step 3: the filter's run, through the same entry as Brelmo_pf, against
// a host over the picture registered for this run.
Outcome run_with_host(Picture& picture, const HostBehaviour& behaviour, HostObserver& observer) {
  const portable::ClassRegistration registration(
      kHostProgId, [&] { return std::make_unique<PictureHost>(picture, behaviour, observer); });
  return filter_main() == 0 ? Outcome::kDone : Outcome::kFilterFailed;
}

}  // namespace

PictureEnd tone_picture(const PictureJob& job, const RunSettings& settings,
                        PhaseProgress& progress) {
  check_input(job);
  const Output output(job.output);
  const Trace trace(settings.trace_path);
  PhaseClock clock;
  Picture picture = read_input(job, output, settings, progress);
  clock.ended("reading");
  ProgramObserver observer(output, settings, trace.stream(), progress, clock);
  const Outcome outcome = run_with_host(picture, settings.host, observer);
  progress.clear();
  if (settings.show_times) {
    clock.print_times(progress);
  }
  return {outcome, observer.disk_full()};
}

PictureEnd tone_and_report(const PictureJob& job, const RunSettings& settings,
                           PhaseProgress& progress) {
  try {
    return tone_picture(job, settings, progress);
  } catch (const std::exception& failure) {
    progress.tell(failure.what());
    return {Outcome::kUnusable, false};
  }
}

}  // namespace brelmo::sim
