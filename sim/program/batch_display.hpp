// What a batch shows on standard error: one line on the terminal that
// follows the pictures at work, one line for each message about a picture,
// and the summary and status that end the batch.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>

#include "sim/program/outcome.hpp"
#include "sim/program/progress_display.hpp"
#include "sim/program/worker_process.hpp"

namespace brelmo::sim {

class BatchDisplay {
 public:
  explicit BatchDisplay(std::size_t pictures) : total_(pictures) {}

  // One line, whatever bytes the text holds: "brelmo_sim: TEXT".
  void tell(const std::string& text);
  // A message about a picture, naming it unless it does already.
  void tell_about(const std::string& text, const std::string& input);
  // A line a worker printed: named after the picture it is toning, if
  // any, whatever file it names; an empty one is not told.
  void tell_printed(const std::string& line, const std::optional<BatchPicture>& toning);
  // The worker toning `input` ended, with this wait status, before the
  // picture did.
  void tell_death(const std::string& input, int status);
  // The disk is full: none of `waiting` is started. Told once, then each
  // by name, in the order given, for the user to run again.
  void tell_not_started(const std::list<BatchPicture>& waiting);

  // A picture is done, toned or failed.
  void done(bool toned);

  // The line that follows the workers' pictures.
  void show(const std::list<WorkerProcess>& workers);
  // How long until the line's waiting redraw is due (TerminalLine).
  std::optional<std::chrono::milliseconds> catch_up() { return line_.catch_up(); }
  // The line is gone before the batch's last words.
  void finish() { line_.clear(); }

  // The batch was stopped by the signal `number`: said once, not as a
  // failure of the pictures at work.
  void tell_stopped(int number);
  // The summary line, and how the batch ended: kDone, or kSomeFailed.
  Outcome summary();

 private:
  std::size_t total_;
  std::size_t finished_ = 0;
  std::size_t failed_ = 0;
  std::size_t not_started_ = 0;
  TerminalLine line_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace brelmo::sim
