// The batch: workers started with posix_spawn on this program's file, sent
// their settings and pictures down their standard input, reporting in
// records on a pipe of their own; what they print on standard error is
// shown as their picture's. One line on the terminal follows them all.
#include "sim/program/batch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/files/base/memory_model.hpp"
#include "sim/files/read/input_need.hpp"
#include "sim/picture/picture_error.hpp"
#include "sim/program/batch_worker.hpp"
#include "sim/program/next_to_start.hpp"
#include "sim/program/progress_display.hpp"
#include "sim/program/shown_text.hpp"
#include "sim/program/worker_pipe.hpp"
#include "sim/program/worker_records.hpp"

extern char** environ;

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;

// Signals that end the batch reach the loop through this pipe, so that the
// workers get them too and leave nothing behind.
int signal_pipe_write = -1;

void on_signal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = write(signal_pipe_write, &byte, 1);
  errno = saved;
}

class SignalCatcher {
 public:
  SignalCatcher() : pipe_(make_pipe()) {
    fcntl(pipe_.read.get(), F_SETFL, O_NONBLOCK);
    fcntl(pipe_.write.get(), F_SETFL, O_NONBLOCK);
    signal_pipe_write = pipe_.write.get();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) {
      sigaction(number, &action, nullptr);
    }
  }
  ~SignalCatcher() {
    for (const int number : kSignals) {
      std::signal(number, SIG_DFL);
    }
    signal_pipe_write = -1;
  }
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;

  int descriptor() const { return pipe_.read.get(); }
  int caught() {
    char byte = 0;
    return read(pipe_.read.get(), &byte, 1) == 1 ? byte : 0;
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  Pipe pipe_;
};

// A worker process, and the picture it is toning, if any.
struct Worker {
  struct Job {
    const PictureJob* job = nullptr;
    // What toning it takes, weighed from its file just before it may be
    // started.
    std::optional<std::uint64_t> need = std::nullopt;
  };
  pid_t pid = -1;
  Descriptor pictures;  // its standard input
  Descriptor reports;   // its report channel
  Descriptor errors;    // its standard error
  RecordReader records;
  std::string printed;  // from its standard error, not yet shown
  std::optional<Job> busy;
  // The file it is writing, as it told before writing: its own to remove,
  // unless it is killed.
  std::string temporary;
  std::string phase;
  int percent = 0;
};

// A signal as people know it: "SIGTERM".
std::string signal_name(int number) {
  const char* name = sigabbrev_np(number);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(number);
}

// This program's file. Its name where the link gives one that exists: a
// program run under Valgrind then starts itself, not Valgrind's tool, which
// /proc/self/exe names there.
std::string this_program() {
  std::error_code error;
  const fs::path named = fs::read_symlink("/proc/self/exe", error);
  return !error && fs::is_regular_file(named, error) ? named.string() : "/proc/self/exe";
}

pid_t spawn(int pictures, int errors, int reports) {
  static const std::string program = this_program();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pictures, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, reports, kReportDescriptor);
  static char name[] = "brelmo_sim";
  static char worker[] = "--worker";
  char* argv[] = {name, worker, nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw PictureError(std::string("cannot start a worker: ") + std::strerror(failed));
  }
  return pid;
}

unsigned cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return 1;
}

class Batch {
 public:
  Batch(const std::vector<PictureJob>& jobs, const CommandLine& command_line)
      : settings_(encode_settings(command_line.settings)),
        slots_(std::min<std::size_t>(command_line.jobs != 0 ? command_line.jobs : cores(),
                                     jobs.size())),
        total_(jobs.size()),
        budget_(memory_available()),
        limits_(command_line.settings.limits) {
    for (const PictureJob& job : jobs) {
      pending_.push_back({&job});
    }
  }

  Outcome run() {
    // A worker that went away shows as the end of its reports, not as a
    // signal to this process.
    std::signal(SIGPIPE, SIG_IGN);
    SignalCatcher signals;
    signals_ = &signals;
    while ((!pending_.empty() && starting()) || !workers_.empty()) {
      if (starting()) {
        hand_out();
      } else if (disk_full_ && !pending_.empty()) {
        not_started_ = pending_.size();
        tell("the disk is full: " + std::to_string(not_started_) + " of " + std::to_string(total_) +
             " pictures not started");
        // Each by name, in the order given, for the user to run again.
        for (const Worker::Job& job : pending_) {
          tell(job.job->input + ": not started");
        }
        pending_.clear();
      }
      if (pending_.empty() || !starting()) {
        for (Worker& worker : workers_) {
          if (!worker.busy) {
            worker.pictures.reset();  // no more: the worker ends
          }
        }
      }
      show();
      if (workers_.empty()) {
        continue;  // none could be started
      }
      wait_for_events();
    }
    line_.clear();
    signals_ = nullptr;
    // The batch writes no file of its own: what a worker was writing went
    // with it, or in ended().
    if (stopping_ != 0) {
      tell("stopped by " + signal_name(stopping_) + ": " + std::to_string(finished_ - failed_) +
           " of " + std::to_string(total_) + " pictures toned");
      std::signal(stopping_, SIG_DFL);
      raise(stopping_);
    }
    return summary();
  }

 private:
  bool starting() const { return stopping_ == 0 && !disk_full_; }

  // A signal that ends the batch, if one came. The workers end as they
  // would alone, taking their temporary files with them; then this process
  // ends by the same signal. Read before a worker's end is judged: a signal
  // sent to the whole process group (Ctrl-C, a service manager) reaches the
  // workers and this process at once, and is this process's to tell.
  void notice_signal() {
    const int number = signals_ != nullptr ? signals_->caught() : 0;
    if (number == 0 || stopping_ != 0) {
      return;
    }
    stopping_ = number;
    for (const Worker& worker : workers_) {
      kill(worker.pid, number);
    }
  }

  // Gives pictures to idle workers, starting workers up to the number of
  // slots, while the memory the busy ones need leaves room.
  void hand_out() {
    while (!pending_.empty()) {
      std::uint64_t in_use = 0;
      bool any_busy = false;
      for (const Worker& worker : workers_) {
        if (worker.busy) {
          in_use += worker.busy->need.value_or(0);
          any_busy = true;
        }
      }
      // Asked in order: one step along the list a picture.
      auto cursor = pending_.begin();
      std::size_t cursor_place = 0;
      const auto need_of = [&](std::size_t place) {
        cursor = std::next(cursor, static_cast<std::ptrdiff_t>(place - cursor_place));
        cursor_place = place;
        Worker::Job& job = *cursor;
        if (!job.need) {
          job.need = memory_need(job.job->input, limits_);
        }
        return *job.need;
      };
      const std::optional<std::size_t> chosen =
          next_to_start(pending_.size(), need_of, in_use, any_busy, budget_);
      if (!chosen) {
        return;
      }
      auto next = std::next(pending_.begin(), static_cast<std::ptrdiff_t>(*chosen));
      Worker* idle = idle_worker();
      if (idle == nullptr) {
        if (workers_.size() >= slots_) {
          return;
        }
        idle = start_worker(*next);
        if (idle == nullptr) {
          pending_.erase(next);
          continue;
        }
      }
      send(*idle, *next);
      pending_.erase(next);
    }
  }

  Worker* idle_worker() {
    for (Worker& worker : workers_) {
      if (!worker.busy && worker.pictures.get() >= 0) {
        return &worker;
      }
    }
    return nullptr;
  }

  // A worker that cannot be started (no processes or descriptors left)
  // fails the picture meant for it.
  Worker* start_worker(const Worker::Job& job) {
    try {
      Pipe pictures = make_pipe();
      Pipe reports = make_pipe();
      Pipe errors = make_pipe();
      fcntl(errors.read.get(), F_SETFL, O_NONBLOCK);
      Worker worker;
      worker.pid = spawn(pictures.read.get(), errors.write.get(), reports.write.get());
      worker.pictures = std::move(pictures.write);
      worker.reports = std::move(reports.read);
      worker.errors = std::move(errors.read);
      // A worker that died cannot take them; the end of its reports tells.
      write_record(worker.pictures.get(), RecordKind::kSettings, settings_);
      workers_.push_back(std::move(worker));
      return &workers_.back();
    } catch (const PictureError& failure) {
      ++finished_;
      ++failed_;
      tell_about(failure.what(), job.job->input);
      return nullptr;
    }
  }

  static void send(Worker& worker, const Worker::Job& job) {
    // A worker that died cannot take it; the end of its reports tells.
    write_record(worker.pictures.get(), RecordKind::kPicture,
                 FieldWriter().text(job.job->input).text(job.job->output).bytes());
    worker.busy = job;
    worker.phase = "Starting";
    worker.percent = 0;
  }

  void wait_for_events() {
    std::vector<pollfd> watched{{signals_->descriptor(), POLLIN, 0}};
    for (const Worker& worker : workers_) {
      watched.push_back({worker.reports.get(), POLLIN, 0});
      watched.push_back({worker.errors.get(), POLLIN, 0});
    }
    const std::optional<std::chrono::milliseconds> redraw = line_.catch_up();
    if (poll(watched.data(), watched.size(), redraw ? static_cast<int>(redraw->count()) : -1) < 0) {
      return;  // a signal: the loop reads it
    }
    notice_signal();
    std::size_t index = 1;
    for (auto worker = workers_.begin(); worker != workers_.end(); index += 2) {
      if (watched[index + 1].revents != 0) {
        take_printed(*worker);
      }
      if (watched[index].revents != 0 && !take_in(*worker)) {
        ended(*worker);
        worker = workers_.erase(worker);
      } else {
        ++worker;
      }
    }
  }

  // What the worker printed on its standard error so far.
  static void take_printed(Worker& worker) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(worker.errors.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return;
      }
      worker.printed.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // What the worker reported; false at the end of its reports, or when it
  // sent what is not a record.
  bool take_in(Worker& worker) {
    char buffer[4096];
    const ssize_t got = read(worker.reports.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      return true;
    }
    if (got <= 0) {
      return false;
    }
    worker.records.add({buffer, static_cast<std::size_t>(got)});
    // What it printed before these records is in its pipe by now.
    take_printed(worker);
    try {
      while (const std::optional<Record> record = worker.records.next()) {
        act_on(worker, *record);
      }
    } catch (const std::runtime_error&) {
      kill(worker.pid, SIGKILL);
      return false;
    }
    return true;
  }

  void act_on(Worker& worker, const Record& record) {
    if (!worker.busy) {
      return;
    }
    FieldReader fields(record.payload);
    switch (record.kind) {
      case RecordKind::kPhase:
        worker.phase = fields.text();
        worker.percent = static_cast<int>(std::min<std::uint64_t>(fields.number(), 100));
        break;
      case RecordKind::kTemporary:
        worker.temporary = fields.text();
        break;
      case RecordKind::kMessage:
        tell_printed(worker);
        tell_about(record.payload, worker.busy->job->input);
        break;
      case RecordKind::kEnd: {
        const std::uint64_t status = fields.number();
        const auto cause = static_cast<EndCause>(fields.number());
        disk_full_ = disk_full_ || cause == EndCause::kDiskFull;
        worker.temporary.clear();  // renamed or removed by now
        done(worker, status == 0);
        break;
      }
      default:
        throw std::runtime_error("a record a worker does not send");
    }
  }

  // The worker's picture is done: what it printed told, naming it.
  void done(Worker& worker, bool toned) {
    if (!worker.busy) {
      return;
    }
    tell_printed(worker);
    ++finished_;
    if (!toned) {
      ++failed_;
    }
    worker.busy.reset();
  }

  // Whole lines that the worker printed, each naming its picture.
  void tell_printed(Worker& worker) {
    for (std::size_t end = worker.printed.find('\n'); end != std::string::npos;
         end = worker.printed.find('\n')) {
      const std::string line = worker.printed.substr(0, end);
      worker.printed.erase(0, end + 1);
      if (line.empty()) {
        continue;
      }
      if (worker.busy) {
        // Named after the picture it failed on, whatever file it names.
        tell(worker.busy->job->input + ": " +
             (line.starts_with("brelmo_sim: ") ? line.substr(12) : line));
      } else {
        tell(line);
      }
    }
  }

  // The worker process ended: a picture it was toning failed with it, and
  // the file it was writing, left behind by a worker killed outright, goes.
  void ended(Worker& worker) {
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    notice_signal();  // delivered by now if it is what ended the worker
    // A worker stopped by a signal that stops a batch was stopped with
    // it, as a service manager stops every process of a service in turn:
    // the batch stops as if told first.
    if (const int number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        stopping_ == 0 && (number == SIGINT || number == SIGTERM || number == SIGHUP)) {
      stopping_ = number;
      for (const Worker& other : workers_) {
        kill(other.pid, number);
      }
    }
    if (!worker.temporary.empty()) {
      unlink(worker.temporary.c_str());
    }
    take_printed(worker);  // all of it now that the worker is gone
    worker.printed += '\n';
    tell_printed(worker);
    if (!worker.busy) {
      return;
    }
    if (stopping_ == 0) {
      tell(worker.busy->job->input + ": " + death(status));
    }
    done(worker, false);
  }

  static std::string death(int status) {
    if (!WIFSIGNALED(status)) {
      return "the worker toning it ended with status " + std::to_string(WEXITSTATUS(status));
    }
    const int number = WTERMSIG(status);
    return "the worker toning it was killed by " + signal_name(number) +
           (number == SIGKILL ? ", as the out-of-memory killer does" : "");
  }

  // A message about a picture, naming it unless it does already.
  void tell_about(const std::string& text, const std::string& input) {
    tell(text.find(input) == std::string::npos ? input + ": " + text : text);
  }

  // One line on standard error, whatever bytes the text holds.
  void tell(const std::string& text) {
    line_.clear();
    std::cerr << "brelmo_sim: " << shown(text) << '\n';
  }

  void show() {
    if (!line_.shown()) {
      return;
    }
    std::string text =
        std::to_string(finished_) + " of " + std::to_string(total_) + " pictures done";
    for (const Worker& worker : workers_) {
      if (worker.busy) {
        text += " | " + shown(fs::path(worker.busy->job->input).filename().string()) + " " +
                shown(worker.phase) + " " + std::to_string(worker.percent) + "%";
      }
    }
    line_.draw(text);
  }

  Outcome summary() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char time[32];
    std::snprintf(time, sizeof time, " in %.1f s", seconds);
    if (failed_ != 0 || not_started_ != 0) {
      std::cerr << "brelmo_sim: " << failed_ << " of " << total_ << " pictures failed, "
                << total_ - failed_ - not_started_ << " toned"
                << (not_started_ != 0 ? ", " + std::to_string(not_started_) + " not started" : "")
                << time << '\n';
      return Outcome::kSomeFailed;
    }
    if (line_.shown()) {
      std::cerr << "brelmo_sim: " << total_ << " pictures toned" << time << '\n';
    }
    return Outcome::kDone;
  }

  std::string settings_;  // the workers' settings record
  std::size_t slots_;
  std::size_t total_;
  std::uint64_t budget_;
  ReadLimits limits_;
  std::list<Worker::Job> pending_;
  std::list<Worker> workers_;
  std::size_t finished_ = 0;
  std::size_t failed_ = 0;
  std::size_t not_started_ = 0;
  bool disk_full_ = false;  // no picture is started once a disk is full
  int stopping_ = 0;        // the signal that ends the batch
  SignalCatcher* signals_ = nullptr;
  TerminalLine line_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

Outcome tone_batch(const std::vector<PictureJob>& jobs, const CommandLine& command_line) {
  Batch batch(jobs, command_line);
  return batch.run();
}

}  // namespace brelmo::sim
