#include "sim/files/write/temporary_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;

// The temporary files of the process, for the signal handler: a fixed
// table that it reads without a lock. A slot is free (0), being filled (1),
// or names a file (2).
constexpr int kSlots = 64;
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
Slot registry[kSlots];

// SIGABRT: what GLib raises when an allocation is refused.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGABRT};
struct sigaction previous[std::size(kSignals)];

void remove_and_resignal(int number) {
  remove_temporary_files();
  // What the signal did before (by default, end the process) happens when
  // this handler returns and the signal is no longer blocked.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == number) {
      sigaction(number, &previous[i], nullptr);
    }
  }
  raise(number);
}

void handle_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction handler = {};
    handler.sa_handler = remove_and_resignal;
    sigemptyset(&handler.sa_mask);
    for (const int number : kSignals) {
      sigaddset(&handler.sa_mask, number);
    }
    handler.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], nullptr, &previous[i]);
      // A signal that the process ignores (nohup) stays ignored.
      const bool ignored = (previous[i].sa_flags & SA_SIGINFO) == 0 &&
                           previous[i].sa_handler == SIG_IGN;  // NOLINT(performance-no-int-to-ptr)
      if (!ignored) {
        sigaction(kSignals[i], &handler, nullptr);
      }
    }
  });
}

int remember(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    int free = 0;
    if (registry[i].state.compare_exchange_strong(free, 1)) {
      std::memcpy(registry[i].path, path.c_str(), path.size() + 1);
      registry[i].state.store(2);
      return i;
    }
  }
  return -1;  // more at once than the table holds: removed when unwound only
}

void forget(int slot) {
  if (slot >= 0) {
    registry[slot].state.store(0);
  }
}

std::string random_letters() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters(6, ' ');
  for (char& letter : letters) {
    letter = kLetters[pick(random)];
  }
  return letters;
}

void (*told)(const fs::path&) = nullptr;

// Longer than any picture format's: left off, as the saver is chosen by
// the target's name.
constexpr std::size_t kLongestExtension = 8;

}  // namespace

void tell_temporary_files(void (*tell)(const std::filesystem::path& path)) { told = tell; }

void remove_temporary_files() noexcept {
  for (Slot& slot : registry) {
    if (slot.state.load() == 2) {
      unlink(slot.path);
    }
  }
}

TemporaryFile::TemporaryFile(const fs::path& folder, const fs::path& replaced) {
  handle_signals();
  std::string extension = replaced.extension().string();
  if (extension.size() > kLongestExtension) {
    extension.clear();
  }
  struct stat old = {};
  const bool replacing = stat(replaced.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = folder / (".brelmo-" + random_letters() + extension);
    slot_ = remember(name.string());
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      if (replacing) {
        fchmod(descriptor, old.st_mode & 07777);
      }
      close(descriptor);
      path_ = name;
      if (told != nullptr) {
        told(path_);
      }
      return;
    }
    const int error = errno;
    forget(slot_);
    slot_ = -1;
    if (error != EEXIST) {
      throw PictureError("cannot write " + replaced.string() + ": " + std::strerror(error));
    }
  }
  throw PictureError("cannot write " + replaced.string() + ": no free temporary name in " +
                     folder.string());
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) {
    unlink(path_.c_str());
  }
  forget(slot_);
}

void TemporaryFile::become(const fs::path& target) {
  if (std::rename(path_.c_str(), target.c_str()) != 0) {
    throw PictureError("cannot write " + target.string() + ": " + std::strerror(errno));
  }
  path_.clear();
  forget(slot_);
  slot_ = -1;
}

}  // namespace brelmo::sim
