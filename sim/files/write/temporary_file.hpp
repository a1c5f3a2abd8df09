// A file beside an output that becomes the output only when it is whole.
// It is removed when it goes unrenamed, and also when the process is
// ended by SIGINT, SIGTERM, SIGHUP, SIGXFSZ (a file-size limit) or SIGABRT
// (what GLib raises when an allocation is refused) while it exists: a
// signal handler removes every temporary file of the process and lets the
// signal do what it did before. A signal the process ignores stays ignored.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace brelmo::sim {

class TemporaryFile {
 public:
  // Made in `folder` under a short hidden name, ".brelmo-XXXXXX" and the
  // target's extension, so that any name valid for the target leaves room
  // for it. Its permissions are those of `replaced` when that file exists,
  // else what the umask leaves of 0666, as for any new file.
  TemporaryFile(const std::filesystem::path& folder, const std::filesystem::path& replaced);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Renames it to target; it is no longer removed.
  void become(const std::filesystem::path& target);

 private:
  std::filesystem::path path_;
  int slot_ = -1;  // in the registry the signal handler reads, or -1
};

// Has `tell` called with each temporary file's path as soon as it exists,
// before anything is written to it: a batch's worker tells its batch, which
// removes the file if the worker is killed before it can.
void tell_temporary_files(void (*tell)(const std::filesystem::path& path));

// Removes every temporary file of the process now; async-signal-safe, for
// a signal handler that the program installs over this one's.
void remove_temporary_files() noexcept;

}  // namespace brelmo::sim
