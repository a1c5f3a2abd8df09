// The batch's loop: pictures started in workers as slots and memory allow
// (batch_schedule.hpp), what the workers report and print waited for and
// acted on (worker_process.hpp), shown (batch_display.hpp), and every
// worker stopped with the batch by a signal that stops it.
#include "sim/program/batch.hpp"

#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "sim/program/batch_display.hpp"
#include "sim/program/batch_schedule.hpp"
#include "sim/program/stop_signals.hpp"
#include "sim/program/worker_process.hpp"

namespace brelmo::sim {

namespace {

class Batch {
 public:
  Batch(const std::vector<PictureJob>& jobs, const CommandLine& command_line)
      : schedule_(jobs, command_line), display_(jobs.size()) {}

  Outcome run() {
    // A worker that went away shows as the end of its reports, not as a
    // signal to this process.
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals signals;
    signals_ = &signals;
    while ((schedule_.waiting() && starting()) || !workers_.empty()) {
      if (starting()) {
        schedule_.hand_out(workers_, display_);
      } else if (disk_full_ && schedule_.waiting()) {
        display_.tell_not_started(schedule_.give_up());
      }
      if (!schedule_.waiting() || !starting()) {
        for (WorkerProcess& worker : workers_) {
          if (!worker.toning()) {
            worker.close_input();  // no more: the worker ends
          }
        }
      }
      display_.show(workers_);
      if (workers_.empty()) {
        continue;  // none could be started
      }
      wait_for_events();
    }
    display_.finish();
    signals_ = nullptr;
    // The batch writes no file of its own: what a worker was writing went
    // with it, or when it was reaped.
    if (stopping_ != 0) {
      display_.tell_stopped(stopping_);
      std::signal(stopping_, SIG_DFL);
      raise(stopping_);
    }
    return display_.summary();
  }

 private:
  bool starting() const { return stopping_ == 0 && !disk_full_; }

  // The batch stops: every worker gets the signal, and ends as it would
  // alone, taking its temporary file with it; then this process ends by the
  // same signal.
  void stop(int number) {
    stopping_ = number;
    for (const WorkerProcess& worker : workers_) {
      worker.signal(number);
    }
  }

  // A signal that ends the batch, if one came. Read before a worker's end
  // is judged: a signal sent to the whole process group (Ctrl-C, a service
  // manager) reaches the workers and this process at once, and is this
  // process's to tell.
  void notice_signal() {
    const int number = signals_ != nullptr ? signals_->caught() : 0;
    if (number == 0 || stopping_ != 0) {
      return;
    }
    stop(number);
  }

  void wait_for_events() {
    std::vector<pollfd> watched{{signals_->descriptor(), POLLIN, 0}};
    for (const WorkerProcess& worker : workers_) {
      watched.push_back({worker.reports(), POLLIN, 0});
      watched.push_back({worker.errors(), POLLIN, 0});
    }
    const std::optional<std::chrono::milliseconds> redraw = display_.catch_up();
    if (poll(watched.data(), watched.size(), redraw ? static_cast<int>(redraw->count()) : -1) < 0) {
      return;  // a signal: the loop reads it
    }
    notice_signal();
    std::size_t index = 1;
    for (auto worker = workers_.begin(); worker != workers_.end(); index += 2) {
      if (watched[index + 1].revents != 0) {
        worker->take_printed();
      }
      if (watched[index].revents != 0 &&
          !worker->take_reports([&](const PictureReport& report) { act_on(*worker, report); })) {
        ended(*worker);
        worker = workers_.erase(worker);
      } else {
        ++worker;
      }
    }
  }

  void act_on(WorkerProcess& worker, const PictureReport& report) {
    switch (report.kind) {
      case PictureReport::Kind::kMessage:
        tell_printed(worker);
        display_.tell_about(report.message, worker.toning()->job->input);
        break;
      case PictureReport::Kind::kEnd:
        disk_full_ = disk_full_ || report.disk_full;
        tell_printed(worker);
        display_.done(report.toned);
        break;
    }
  }

  // Whole lines that the worker printed, each naming its picture.
  void tell_printed(WorkerProcess& worker) {
    while (const std::optional<std::string> line = worker.printed_line()) {
      display_.tell_printed(*line, worker.toning());
    }
  }

  // The worker process ended: a picture it was toning failed with it.
  void ended(WorkerProcess& worker) {
    const int status = worker.reap();
    notice_signal();  // delivered by now if it is what ended the worker
    // A worker stopped by a signal that stops a batch was stopped with
    // it, as a service manager stops every process of a service in turn:
    // the batch stops as if told first.
    if (const int number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        stopping_ == 0 && (number == SIGINT || number == SIGTERM || number == SIGHUP)) {
      stop(number);
    }
    tell_printed(worker);
    if (!worker.toning()) {
      return;
    }
    if (stopping_ == 0) {
      display_.tell_death(worker.toning()->job->input, status);
    }
    display_.done(false);
  }

  BatchSchedule schedule_;
  std::list<WorkerProcess> workers_;
  BatchDisplay display_;
  bool disk_full_ = false;  // no picture is started once a disk is full
  int stopping_ = 0;        // the signal that ends the batch
  StopSignals* signals_ = nullptr;
};

}  // namespace

Outcome tone_batch(const std::vector<PictureJob>& jobs, const CommandLine& command_line) {
  Batch batch(jobs, command_line);
  return batch.run();
}

}  // namespace brelmo::sim
