// A FIFO's reader in a thread of the test, as a program at the other end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "tests/program_outcome.hpp"

namespace brelmo::testing {

// Reads a FIFO whole in a thread of its own, as a program at the other end
// does.
class FifoReader {
 public:
  explicit FifoReader(std::string fifo)
      : fifo_(std::move(fifo)), thread_([this] {
          read_ = read_bytes(fifo_);
          done_ = true;
        }) {}
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  ~FifoReader() { finish(); }

  // What it read. A writer that never opened the FIFO leaves the reader
  // waiting in open: an open and close of our own ends that.
  std::string finish() {
    while (!done_) {
      const int end = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (end >= 0) {
        close(end);
        break;
      }
      std::this_thread::yield();
    }
    if (thread_.joinable()) {
      thread_.join();
    }
    return read_;
  }

 private:
  std::string fifo_;
  std::string read_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

}  // namespace brelmo::testing
