// The batch: workers started with posix_spawn on this program's file, each
// reporting its phases down a pipe and its messages on another; one line
// on the terminal follows them all.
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
#include <list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/memory_need.hpp"
#include "sim/picture.hpp"
#include "sim/progress_display.hpp"

extern char** environ;

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;

// A file descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return descriptor_; }
  void reset() {
    if (descriptor_ >= 0) {
      close(descriptor_);
      descriptor_ = -1;
    }
  }

 private:
  int descriptor_ = -1;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
};

Pipe make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw PictureError(std::string("cannot start a worker: ") + std::strerror(errno));
  }
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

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

// One picture's process.
struct Worker {
  const PictureJob* job = nullptr;
  std::uint64_t need = 0;
  pid_t pid = -1;
  Descriptor messages;  // its standard error
  Descriptor phases;    // its progress lines, when the batch shows them
  std::string message_text;
  std::string phase_text;
  std::string phase = "Starting";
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

pid_t spawn(const std::vector<std::string>& arguments, int messages, int phases) {
  static const std::string program = this_program();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
  if (phases >= 0) {
    posix_spawn_file_actions_adddup2(&actions, phases, 3);
  }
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
      : command_line_(command_line),
        slots_(std::min<std::size_t>(command_line.jobs != 0 ? command_line.jobs : cores(),
                                     jobs.size())),
        total_(jobs.size()),
        budget_(memory_available()) {
    for (const PictureJob& job : jobs) {
      pending_.push_back({&job, memory_need(job.input)});
    }
  }

  Outcome run() {
    SignalCatcher signals;
    while ((!pending_.empty() && stopping_ == 0) || !running_.empty()) {
      if (stopping_ == 0) {
        start_what_fits();
      }
      show();
      if (running_.empty()) {
        continue;  // none could be started
      }
      wait_for_events(signals);
      if (const int number = signals.caught(); number != 0) {
        // The workers end as they would alone, taking their temporary
        // files with them; then this process ends by the same signal.
        stopping_ = number;
        for (const Worker& worker : running_) {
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
  struct Pending {
    const PictureJob* job;
    std::uint64_t need;
  };

  void start_what_fits() {
    while (running_.size() < slots_ && !pending_.empty()) {
      std::uint64_t in_use = 0;
      for (const Worker& worker : running_) {
        in_use += worker.need;
      }
      // The first picture that fits beside those at work; any picture when
      // none is at work (its own run refuses it if it cannot fit at all).
      auto next = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Pending& p) { return in_use + p.need <= budget_; });
      if (next == pending_.end()) {
        if (!running_.empty()) {
          return;
        }
        next = pending_.begin();
      }
      start(*next);
      pending_.erase(next);
    }
  }

  // A worker that cannot be started (no processes or descriptors left)
  // fails its picture alone.
  void start(const Pending& pending) {
    Worker worker;
    worker.job = pending.job;
    worker.need = pending.need;
    try {
      Pipe messages = make_pipe();
      Pipe phases = line_.shown() ? make_pipe() : Pipe{};
      worker.pid = spawn(worker_arguments(command_line_, *pending.job, line_.shown() ? 3 : -1),
                         messages.write.get(), phases.write.get());
      worker.messages = std::move(messages.read);
      worker.phases = std::move(phases.read);
    } catch (const PictureError& failure) {
      ++finished_;
      ++failed_;
      tell(failure.what(), pending.job->input);
      return;
    }
    running_.push_back(std::move(worker));
  }

  void wait_for_events(const SignalCatcher& signals) {
    std::vector<pollfd> watched{{signals.descriptor(), POLLIN, 0}};
    for (const Worker& worker : running_) {
      for (const Descriptor* descriptor : {&worker.messages, &worker.phases}) {
        if (descriptor->get() >= 0) {
          watched.push_back({descriptor->get(), POLLIN, 0});
        }
      }
    }
    if (poll(watched.data(), watched.size(), -1) < 0) {
      return;  // a signal: the loop reads it
    }
    for (auto worker = running_.begin(); worker != running_.end();) {
      take_in(*worker, watched);
      if (worker->messages.get() < 0 && worker->phases.get() < 0) {
        finish(*worker);
        worker = running_.erase(worker);
      } else {
        ++worker;
      }
    }
  }

  static bool ready(const Descriptor& descriptor, const std::vector<pollfd>& watched) {
    return std::any_of(watched.begin(), watched.end(), [&](const pollfd& entry) {
      return entry.fd == descriptor.get() && entry.revents != 0;
    });
  }

  // What a pipe holds now; the pipe is closed at its end.
  static void drain(Descriptor& descriptor, std::string& text) {
    char buffer[4096];
    const ssize_t got = read(descriptor.get(), buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      descriptor.reset();
    }
  }

  static void take_in(Worker& worker, const std::vector<pollfd>& watched) {
    if (worker.messages.get() >= 0 && ready(worker.messages, watched)) {
      drain(worker.messages, worker.message_text);
    }
    if (worker.phases.get() >= 0 && ready(worker.phases, watched)) {
      drain(worker.phases, worker.phase_text);
      for (std::size_t end = worker.phase_text.find('\n'); end != std::string::npos;
           end = worker.phase_text.find('\n')) {
        std::istringstream line(worker.phase_text.substr(0, end));
        line >> worker.phase >> worker.percent;
        worker.phase_text.erase(0, end + 1);
      }
    }
  }

  void finish(Worker& worker) {
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string& input = worker.job->input;
    bool told = false;
    std::istringstream lines(worker.message_text);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) {
        continue;
      }
      tell(line.starts_with("brelmo_sim: ") ? line.substr(12) : line, input);
      told = true;
    }
    ++finished_;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      return;
    }
    ++failed_;
    if (!told && stopping_ == 0) {
      tell(WIFSIGNALED(status) ? "stopped by signal " + std::to_string(WTERMSIG(status))
                               : "its run ended with status " + std::to_string(WEXITSTATUS(status)),
           input);
    }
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
    for (const Worker& worker : running_) {
      text += " | " + fs::path(worker.job->input).filename().string() + " " + worker.phase + " " +
              std::to_string(worker.percent) + "%";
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

  const CommandLine& command_line_;
  std::size_t slots_;
  std::size_t total_;
  std::uint64_t budget_;
  std::list<Pending> pending_;
  std::list<Worker> running_;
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
