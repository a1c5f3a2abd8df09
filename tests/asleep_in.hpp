// Whether a thread of this process sleeps in a given system call: where a
// test sends the signal that must interrupt that very call; and that signal.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace brelmo::testing {

inline bool asleep_in(pid_t thread, long call) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  long number = -1;
  std::ifstream(task + "/syscall") >> number;
  std::string stat;
  std::ifstream status(task + "/stat");
  std::getline(status, stat);
  const std::size_t name_end = stat.rfind(')');  // the state follows the name
  return number == call && name_end != std::string::npos && name_end + 2 < stat.size() &&
         stat[name_end + 2] == 'S';
}

// SIGUSR1 with a handler that does nothing and does not restart the call
// it interrupts, while this object lives; the handler before it after.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction handler = {};
    handler.sa_handler = [](int) {};
    sigaction(SIGUSR1, &handler, &before_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &before_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  static void send(pthread_t thread) { pthread_kill(thread, SIGUSR1); }

 private:
  struct sigaction before_ = {};
};

}  // namespace brelmo::testing
