// The batch: workers started with posix_spawn on this program's file, sent
// pictures down their standard input, reporting on their standard error;
// one line on the terminal follows them all.
#include "sim/batch.hpp"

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
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/batch_worker.hpp"
#include "sim/descriptor.hpp"
#include "sim/memory_need.hpp"
#include "sim/picture.hpp"
#include "sim/plane_memory.hpp"
#include "sim/progress_display.hpp"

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
    std::uint64_t need = 0;
  };
  pid_t pid = -1;
  Descriptor pictures;  // its standard input
  Descriptor reports;   // its standard error
  std::string unread;   // the beginning of a line still coming
  std::optional<Job> busy;
  std::vector<std::string> messages;  // the picture's own
  std::string phase;
  int percent = 0;
};

// This program's file. Its name where the link gives one that exists: a
// program run under Valgrind then starts itself, not Valgrind's tool, which
// /proc/self/exe names there.
std::string this_program() {
  std::error_code error;
  const fs::path named = fs::read_symlink("/proc/self/exe", error);
  return !error && fs::is_regular_file(named, error) ? named.string() : "/proc/self/exe";
}

pid_t spawn(const std::vector<std::string>& arguments, int pictures, int reports) {
  static const std::string program = this_program();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pictures, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, reports, STDERR_FILENO);
  std::vector<char*> argv;
  static char name[] = "brelmo_sim";
  argv.push_back(name);
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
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
      : arguments_(worker_arguments(command_line)),
        slots_(std::min<std::size_t>(command_line.jobs != 0 ? command_line.jobs : cores(),
                                     jobs.size())),
        total_(jobs.size()),
        budget_(memory_available()) {
    for (const PictureJob& job : jobs) {
      pending_.push_back({&job, memory_need(job.input)});
    }
  }

  Outcome run() {
    // A worker that went away shows as the end of its reports, not as a
    // signal to this process.
    std::signal(SIGPIPE, SIG_IGN);
    SignalCatcher signals;
    while ((!pending_.empty() && stopping_ == 0) || !workers_.empty()) {
      if (stopping_ == 0) {
        hand_out();
      }
      if (pending_.empty() || stopping_ != 0) {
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
      wait_for_events(signals);
      if (const int number = signals.caught(); number != 0) {
        // The workers end as they would alone, taking their temporary
        // files with them; then this process ends by the same signal.
        stopping_ = number;
        for (const Worker& worker : workers_) {
          kill(worker.pid, number);
        }
      }
    }
    line_.clear();
    if (stopping_ != 0) {
      std::signal(stopping_, SIG_DFL);
      raise(stopping_);
    }
    return summary();
  }

 private:
  // Gives pictures to idle workers, starting workers up to the number of
  // slots, while the memory the busy ones need leaves room.
  void hand_out() {
    while (!pending_.empty()) {
      std::uint64_t in_use = 0;
      bool any_busy = false;
      for (const Worker& worker : workers_) {
        if (worker.busy) {
          in_use += worker.busy->need;
          any_busy = true;
        }
      }
      std::vector<std::uint64_t> needs;
      for (const Worker::Job& job : pending_) {
        needs.push_back(job.need);
      }
      const std::optional<std::size_t> chosen = next_to_start(needs, in_use, any_busy, budget_);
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
      Worker worker;
      worker.pid = spawn(arguments_, pictures.read.get(), reports.write.get());
      worker.pictures = std::move(pictures.write);
      worker.reports = std::move(reports.read);
      workers_.push_back(std::move(worker));
      return &workers_.back();
    } catch (const PictureError& failure) {
      ++finished_;
      ++failed_;
      tell(failure.what(), job.job->input);
      return nullptr;
    }
  }

  static void send(Worker& worker, const Worker::Job& job) {
    std::string request = job.job->input;
    request += '\0';
    request += job.job->output;
    request += '\0';
    // A worker that died cannot take it; the end of its reports tells.
    [[maybe_unused]] const ssize_t written =
        write(worker.pictures.get(), request.data(), request.size());
    worker.busy = job;
    worker.messages.clear();
    worker.phase = "Starting";
    worker.percent = 0;
  }

  void wait_for_events(const SignalCatcher& signals) {
    std::vector<pollfd> watched{{signals.descriptor(), POLLIN, 0}};
    for (const Worker& worker : workers_) {
      watched.push_back({worker.reports.get(), POLLIN, 0});
    }
    if (poll(watched.data(), watched.size(), -1) < 0) {
      return;  // a signal: the loop reads it
    }
    std::size_t index = 1;
    for (auto worker = workers_.begin(); worker != workers_.end(); ++index) {
      if (watched[index].revents != 0 && !take_in(*worker)) {
        ended(*worker);
        worker = workers_.erase(worker);
      } else {
        ++worker;
      }
    }
  }

  // What the worker reported; false at the end of its reports.
  bool take_in(Worker& worker) {
    char buffer[4096];
    const ssize_t got = read(worker.reports.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      return true;
    }
    if (got <= 0) {
      return false;
    }
    worker.unread.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = worker.unread.find('\n'); end != std::string::npos;
         end = worker.unread.find('\n')) {
      const std::string line = worker.unread.substr(0, end);
      worker.unread.erase(0, end + 1);
      if (!line.starts_with(kReportMark)) {
        worker.messages.push_back(line);
      } else if (line.starts_with(std::string(1, kReportMark) + "end ")) {
        done(worker, line.substr(5) == "0");
      } else {
        std::istringstream report(line.substr(1));
        report >> worker.phase >> worker.percent;
      }
    }
    return true;
  }

  // The worker's picture is done: its lines told, naming it.
  void done(Worker& worker, bool toned) {
    if (!worker.busy) {
      return;
    }
    const std::string& input = worker.busy->job->input;
    for (const std::string& message : worker.messages) {
      if (!message.empty()) {
        tell(message.starts_with("brelmo_sim: ") ? message.substr(12) : message, input);
      }
    }
    ++finished_;
    if (!toned) {
      ++failed_;
    }
    worker.busy.reset();
    worker.messages.clear();
  }

  // The worker process ended: a picture it was toning failed with it.
  void ended(Worker& worker) {
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!worker.busy) {
      return;
    }
    if (worker.messages.empty() && stopping_ == 0) {
      worker.messages.push_back(
          WIFSIGNALED(status) ? "stopped by signal " + std::to_string(WTERMSIG(status))
                              : "its run ended with status " + std::to_string(WEXITSTATUS(status)));
    }
    done(worker, false);
  }

  // A worker's line, naming its picture.
  void tell(const std::string& text, const std::string& input) {
    line_.clear();
    std::cerr << "brelmo_sim: "
              << (text.find(input) == std::string::npos ? input + ": " + text : text) << '\n';
  }

  void show() {
    if (!line_.shown()) {
      return;
    }
    std::string text =
        std::to_string(finished_) + " of " + std::to_string(total_) + " pictures done";
    for (const Worker& worker : workers_) {
      if (worker.busy) {
        text += " | " + fs::path(worker.busy->job->input).filename().string() + " " + worker.phase +
                " " + std::to_string(worker.percent) + "%";
      }
    }
    line_.draw(text);
  }

  Outcome summary() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char time[32];
    std::snprintf(time, sizeof time, " in %.1f s", seconds);
    if (failed_ != 0) {
      std::cerr << "brelmo_sim: " << failed_ << " of " << total_ << " pictures failed, "
                << total_ - failed_ << " toned" << time << '\n';
      return Outcome::kSomeFailed;
    }
    if (line_.shown()) {
      std::cerr << "brelmo_sim: " << total_ << " pictures toned" << time << '\n';
    }
    return Outcome::kDone;
  }

  std::vector<std::string> arguments_;
  std::size_t slots_;
  std::size_t total_;
  std::uint64_t budget_;
  std::list<Worker::Job> pending_;
  std::list<Worker> workers_;
  std::size_t finished_ = 0;
  std::size_t failed_ = 0;
  int stopping_ = 0;  // the signal that ends the batch
  TerminalLine line_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

Outcome tone_batch(const std::vector<PictureJob>& jobs, const CommandLine& command_line) {
  // Every output is checked before any picture is read: a folder that is
  // not there fails the batch at once, not picture by picture.
  for (const PictureJob& job : jobs) {
    check_writable(job.output, command_line.write);
  }
  Batch batch(jobs, command_line);
  return batch.run();
}

}  // namespace brelmo::sim
