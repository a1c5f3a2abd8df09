// brelmo_sim: a picture program in miniature. It holds a picture, registers
// the host class in-process and starts the filter through the same entry as
// Brelmo_pf, answering the host members as told on the command line; given
// several pictures, it tones them at once, each in a process of its own.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "sim/files/read/picture_reader.hpp"
#include "sim/program/batch.hpp"
#include "sim/program/batch_worker.hpp"
#include "sim/program/command_line.hpp"
#include "sim/program/one_picture.hpp"
#include "sim/program/outcome.hpp"
#include "sim/program/progress_display.hpp"
#include "sim/program/shown_text.hpp"

namespace {

using namespace brelmo::sim;

std::unique_ptr<PhaseProgress> progress_for() {
  if (isatty(STDERR_FILENO) != 0) {
    return std::make_unique<TerminalProgress>();
  }
  return std::make_unique<NoProgress>();
}

// Parse, plan and check the outputs, then one picture here or a batch of
// workers.
Outcome simulate(int argc, char** argv) {
  const std::optional<CommandLine> command_line = parse_command_line(argc, argv);
  if (!command_line) {
    return Outcome::kDone;  // --help or --version
  }
  if (command_line->worker) {
    return serve_batch();
  }
  const std::vector<PictureJob> jobs = plan_jobs(command_line->inputs, command_line->output);
  check_combination(*command_line, jobs);
  check_outputs(jobs, command_line->settings.write);
  if (jobs.size() > 1) {
    return tone_batch(jobs, *command_line);
  }
  const std::unique_ptr<PhaseProgress> progress = progress_for();
  return tone_picture(jobs.front(), command_line->settings, *progress).outcome;
}

}  // namespace

int main(int argc, char** argv) {
  Outcome outcome = Outcome::kUnusable;
  try {
    outcome = simulate(argc, argv);
  } catch (const std::exception& failure) {
    // UsageError, PictureError, and whatever else keeps the job from
    // starting: one line, with the progress display already gone.
    std::cerr << "brelmo_sim: " << shown(failure.what()) << '\n';
  }
  stop_picture_library();
  return exit_status(outcome);
}
