/*
 * Everything a batch shows on standard error is formatted and counted here. Each message goes
 * through tell, which first clears the terminal line so that the message never mixes with it.
 * Worker lines are renamed after the picture being toned. The finished, failed and not-started
 * counts gathered by done and tell_not_started feed the progress line, the stop message and the
 * summary.
 */
#include "sim/program/batch_display.hpp"

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "sim/program/shown_text.hpp"

namespace brelmo::sim {

namespace {

// A signal as people know it: "SIGTERM".
std::string signal_name(int number) {
  // sigabbrev_np gives the name without its "SIG", or null for a number it does not know, which is
  // then shown as "signal N".
  const char* name = sigabbrev_np(number);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(number);
}

std::string death(int status) {
  // A status not ended by a signal is read as an exit status.
  if (!WIFSIGNALED(status)) {
    return "the worker toning it ended with status " + std::to_string(WEXITSTATUS(status));
  }
  const int number = WTERMSIG(status);
  return "the worker toning it was killed by " + signal_name(number) +
         (number == SIGKILL ? ", as the out-of-memory killer does" : "");
}

}  // namespace

void BatchDisplay::tell(const std::string& text) {
  line_.clear();
  std::cerr << "brelmo_sim: " << shown(text) << '\n';
}

void BatchDisplay::tell_about(const std::string& text, const std::string& input) {
  // Any occurrence of the input in the text counts as naming it, so the text is left as it is.
  tell(text.find(input) == std::string::npos ? input + ": " + text : text);
}

void BatchDisplay::tell_printed(const std::string& line,
                                const std::optional<BatchPicture>& toning) {
  if (line.empty()) {
    return;
  }
  if (toning) {
    // Named after the picture it failed on, whatever file it names.
    tell(toning->job->input + ": " + (line.starts_with("brelmo_sim: ") ? line.substr(12) : line));
  } else {
    tell(line);
  }
}

void BatchDisplay::tell_death(const std::string& input, int status) {
  tell(input + ": " + death(status));
}

void BatchDisplay::tell_not_started(const std::list<BatchPicture>& waiting) {
  // Kept so that the summary does not count these pictures as toned.
  not_started_ = waiting.size();
  tell("the disk is full: " + std::to_string(not_started_) + " of " + std::to_string(total_) +
       " pictures not started");
  for (const BatchPicture& picture : waiting) {
    tell(picture.job->input + ": not started");
  }
}

void BatchDisplay::done(bool toned) {
  ++finished_;
  if (!toned) {
    ++failed_;
  }
}

void BatchDisplay::show(const std::list<WorkerProcess>& workers) {
  if (!line_.shown()) {
    return;
  }
  std::string text = std::to_string(finished_) + " of " + std::to_string(total_) + " pictures done";
  for (const WorkerProcess& worker : workers) {
    if (worker.toning()) {
      text += " | " +
              shown(std::filesystem::path(worker.toning()->job->input).filename().string()) + " " +
              shown(worker.phase()) + " " + std::to_string(worker.percent()) + "%";
    }
  }
  line_.draw(text);
}

void BatchDisplay::tell_stopped(int number) {
  tell("stopped by " + signal_name(number) + ": " + std::to_string(finished_ - failed_) + " of " +
       std::to_string(total_) + " pictures toned");
}

Outcome BatchDisplay::summary() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  char time[32];
  std::snprintf(time, sizeof time, " in %.1f s", seconds);
  // With 10 pictures, 2 failed and 3 not started, this reads "2 of 10 pictures failed, 5 toned, 3
  // not started".
  if (failed_ != 0 || not_started_ != 0) {
    std::cerr << "brelmo_sim: " << failed_ << " of " << total_ << " pictures failed, "
              << total_ - failed_ - not_started_ << " toned"
              << (not_started_ != 0 ? ", " + std::to_string(not_started_) + " not started" : "")
              << time << '\n';
    return Outcome::kSomeFailed;
  }
  // The failure summary is always printed, but the success summary only when the progress line is
  // shown.
  if (line_.shown()) {
    std::cerr << "brelmo_sim: " << total_ << " pictures toned" << time << '\n';
  }
  return Outcome::kDone;
}

}  // namespace brelmo::sim
