// A FIFO's reader in a thread of the test, as a program at the other end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace brelmo::testing {

// Reads a FIFO (whole, or its first `limit` bytes and then leaves) in a
// thread of its own. The FIFO is held from the start and reached through
// that hold, so that a writer that never opens it, or replaces it, cannot
// leave the reader waiting for ever.
class FifoReader {
 public:
  explicit FifoReader(const std::string& fifo, std::size_t limit = std::string::npos)
      : held_(open(fifo.c_str(), O_PATH | O_CLOEXEC)),
        through_("/proc/self/fd/" + std::to_string(held_)),
        thread_([this, limit] {
          const int end = open(through_.c_str(), O_RDONLY | O_CLOEXEC);
          char buffer[65536];
          ssize_t count = 0;
          while (end >= 0 && read_.size() < limit &&
                 (count = ::read(end, buffer, std::min(sizeof buffer, limit - read_.size()))) > 0) {
            read_.append(buffer, static_cast<std::size_t>(count));
          }
          if (end >= 0) {
            close(end);
          }
          done_ = true;
        }) {}
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  ~FifoReader() { finish(); }

  // What it read, once the writer has closed its end (or it left). A
  // reader still waiting in open is let go by an open and close of ours.
  std::string finish() {
    while (!done_) {
      const int end = open(through_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (end >= 0) {
        close(end);
        break;
      }
      std::this_thread::yield();
    }
    if (thread_.joinable()) {
      thread_.join();
    }
    if (held_ >= 0) {
      close(held_);
      held_ = -1;
    }
    return read_;
  }

 private:
  int held_;
  std::string through_;
  std::string read_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

}  // namespace brelmo::testing
