/*
 * Sends the process's standard error into an anonymous memory file while at least one
 * LibraryMessages object holds the redirection, so that what libraries print there can be read
 * back instead of reaching the terminal. The objects share one Redirection state guarded by its
 * mutex. The first object swaps the descriptor in, and the destructor of the last one puts the
 * terminal back. Each object notes how long the file was when it began, so last_line reads only
 * what came after. outside lets a callback write to the terminal in the middle of a capture, and
 * capture_library_messages switches the redirection off for objects made afterwards.
 */
#include "sim/files/base/library_messages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <regex>
#include <vector>

namespace brelmo::sim {

namespace {

// Messages longer than this are cut: the line names a file as well.
constexpr std::size_t kLongestMessage = 160;
// Only the end of a long capture is looked at.
constexpr long kTail = 16L * 1024;

// Every field is read and changed only with mutex held; terminal and file are -1 whenever users is
// 0.
struct Redirection {
  std::mutex mutex;
  bool enabled = true;
  int users = 0;
  int terminal = -1;  // the real standard error, while redirected
  int file = -1;      // where it goes instead
};

Redirection& redirection() {
  static Redirection state;
  return state;
}

// A 200-character line keeps its first 157 characters plus "...", 160 in all, after spaces, tabs
// and carriage returns are trimmed from both ends.
std::string shortened(std::string line) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), is_space));
  while (!line.empty() && is_space(line.back())) {
    line.pop_back();
  }
  // A source location before the text ("./lib/jxl/decode.cc:1182: ") is
  // for the library's developers.
  static const std::regex kLocation(R"(^[^ :]+\.[ch][a-z]*:[0-9]+: )");
  line = std::regex_replace(line, kLocation, "");
  if (line.size() > kLongestMessage) {
    line.resize(kLongestMessage - 3);
    line += "...";
  }
  return line;
}

}  // namespace

void capture_library_messages(bool on) {
  const std::lock_guard lock(redirection().mutex);
  redirection().enabled = on;
}

LibraryMessages::LibraryMessages() {
  Redirection& state = redirection();
  const std::lock_guard lock(state.mutex);
  if (!state.enabled) {
    return;
  }
  if (state.users == 0) {
    // Text already buffered for the terminal must be written there before the swap, not into the
    // capture.
    std::fflush(stderr);
    state.file = memfd_create("brelmo-sim-messages", MFD_CLOEXEC);
    // The duplicate keeps the real standard error open, so the last destructor can put it back.
    state.terminal = state.file < 0 ? -1 : dup(STDERR_FILENO);
    if (state.terminal < 0 || dup2(state.file, STDERR_FILENO) < 0) {
      if (state.file >= 0) {
        close(state.file);
      }
      if (state.terminal >= 0) {
        close(state.terminal);
      }
      state.file = state.terminal = -1;
      return;  // messages then reach the terminal: better than none
    }
  }
  ++state.users;
  redirected_ = true;
  // Earlier text in the shared file belongs to other objects; last_line starts reading here.
  start_ = lseek(state.file, 0, SEEK_END);
}

LibraryMessages::~LibraryMessages() {
  Redirection& state = redirection();
  const std::lock_guard lock(state.mutex);
  if (!redirected_) {
    return;
  }
  // Only the last user restores the terminal, so captures that overlap share one file.
  if (--state.users == 0) {
    std::fflush(stderr);
    dup2(state.terminal, STDERR_FILENO);
    close(state.terminal);
    close(state.file);
    state.file = state.terminal = -1;
  }
}

std::string LibraryMessages::last_line() const {
  Redirection& state = redirection();
  const std::lock_guard lock(state.mutex);
  if (!redirected_) {
    return {};
  }
  std::fflush(stderr);
  const long end = lseek(state.file, 0, SEEK_END);
  // At most the last kTail bytes after start_ are read: with start_ 0 and 40000 bytes written,
  // from is 40000 - 16384 = 23616.
  const long from = std::max(start_, end - kTail);
  if (from < 0 || end <= from) {
    return {};
  }
  std::string text(static_cast<std::size_t>(end - from), '\0');
  const ssize_t got = pread(state.file, text.data(), text.size(), from);
  // A failed read leaves the text empty, and the result is then empty.
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  // The last line with something in it.
  std::size_t end_of_line = text.size();
  // Walks back one line at a time and skips lines that shortening leaves empty, so trailing blank
  // lines do not hide the message.
  while (end_of_line > 0) {
    const std::size_t begin = text.find_last_of('\n', end_of_line - 1);
    const std::size_t first = begin == std::string::npos ? 0 : begin + 1;
    std::string line = shortened(text.substr(first, end_of_line - first));
    if (!line.empty()) {
      return line;
    }
    end_of_line = begin == std::string::npos ? 0 : begin;
  }
  return {};
}

void LibraryMessages::outside(const std::function<void()>& show) {
  Redirection& state = redirection();
  std::unique_lock lock(state.mutex);
  // With no capture in place, standard error already reaches the terminal, and show runs without
  // the lock.
  if (state.users == 0) {
    lock.unlock();
    show();
    return;
  }
  // The lock is held until the capture is restored, so no constructor or destructor moves the
  // descriptors while show writes to the terminal.
  std::fflush(stderr);
  dup2(state.terminal, STDERR_FILENO);
  show();
  std::fflush(stderr);
  dup2(state.file, STDERR_FILENO);
}

}  // namespace brelmo::sim
