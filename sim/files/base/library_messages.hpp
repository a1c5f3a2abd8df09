// What the libraries say on their own while a picture is read: whatever
// GLib, libjxl, libheif and the others write straight to file descriptor 2. Kept from the terminal,
// and handed to the reader for its one line.
#pragma once

#include <functional>
#include <string>

namespace brelmo::sim {

// While one exists, standard error (file descriptor 2) goes to a file in
// memory. Several at once (threads reading at the same time) share one
// redirection, and each sees what was written while it lived, theirs
// included: good enough for a message.
class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // The last line written to standard error so far, shortened for a
  // message; empty when nothing was.
  [[nodiscard]] std::string last_line() const;
  // Runs `show` with standard error on the terminal again: the progress
  // line is the program's, not a library's.
  static void outside(const std::function<void()>& show);

 private:
  bool redirected_ = false;
  long start_ = 0;  // where this one's share of the file begins
};

// Off, standard error is left alone (the fuzzer's sanitizer reports must
// reach it). On by default.
void capture_library_messages(bool on);

}  // namespace brelmo::sim
