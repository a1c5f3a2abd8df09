// The worker's side of a batch.
#include "sim/batch_worker.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "sim/one_picture.hpp"
#include "sim/progress_display.hpp"

namespace brelmo::sim {

namespace {

// Writes a report line whole (shorter than PIPE_BUF), behind the messages
// already written: std::cerr is unit-buffered.
void report(const std::string& text) {
  std::cerr.flush();
  const std::string line = kReportMark + text + '\n';
  // A batch that went away is no reason to stop the picture.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

// Phases to the batch, one line for each change.
class ReportedProgress final : public PhaseProgress {
 public:
  void show(const char* phase, double percent) override {
    const int whole = std::clamp(static_cast<int>(percent), 0, 100);
    if (phase == phase_ && whole == percent_) {
      return;
    }
    phase_ = phase;
    percent_ = whole;
    report(std::string(phase) + " " + std::to_string(whole));
  }

 private:
  const char* phase_ = nullptr;
  int percent_ = -1;
};

}  // namespace

Outcome serve_batch(const CommandLine& command_line) {
  std::signal(SIGPIPE, SIG_IGN);
  PictureJob job;
  while (std::getline(std::cin, job.input, '\0') && std::getline(std::cin, job.output, '\0')) {
    ReportedProgress progress;
    const Outcome outcome = tone_and_report(job, command_line, progress);
    report("end " + std::to_string(exit_status(outcome)));
  }
  return Outcome::kDone;
}

}  // namespace brelmo::sim
