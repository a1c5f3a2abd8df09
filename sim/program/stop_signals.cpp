#include "sim/program/stop_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace brelmo::sim {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Signals that end the batch reach the loop through this pipe, so that the
// workers get them too and leave nothing behind.
int signal_pipe_write = -1;

void on_signal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = write(signal_pipe_write, &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() : pipe_(make_pipe()) {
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

StopSignals::~StopSignals() {
  for (const int number : kSignals) {
    std::signal(number, SIG_DFL);
  }
  signal_pipe_write = -1;
}

int StopSignals::caught() {
  char byte = 0;
  return read(pipe_.read.get(), &byte, 1) == 1 ? byte : 0;
}

}  // namespace brelmo::sim
