#include "sim/files/write/output.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "sim/files/write/saver_options.hpp"
#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;

// Where the saver's options begin: the '[' that matches the name's last
// ']', as libvips reads a name; npos when the name ends otherwise.
std::size_t options_start(std::string_view name) {
  if (!name.ends_with(']')) {
    return std::string_view::npos;
  }
  int depth = 0;
  for (std::size_t at = name.size(); at-- > 0;) {
    if (name[at] == ']') {
      ++depth;
    } else if (name[at] == '[' && --depth == 0) {
      return at;
    }
  }
  return std::string_view::npos;
}

// An extension alone (letters and digits after the dot) is standard output.
bool is_extension_alone(std::string_view file) {
  return file.size() > 1 && file[0] == '.' &&
         std::all_of(file.begin() + 1, file.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// ".png" of "out/x.png", and of "out/.png" as libvips matches it.
std::string suffix_of(const std::string& file) {
  const std::string leaf = fs::path(file).filename().string();
  const std::size_t dot = leaf.rfind('.');
  return dot == std::string::npos ? std::string() : leaf.substr(dot);
}

// Descriptor 1 as the process was started with it. A descriptor that
// closes on exec was opened by this process in place of one closed at the
// start: none is inherited so.
void check_standard_output() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFD);
  if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
    throw PictureError("cannot write standard output: it is closed");
  }
  if ((fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    throw PictureError("cannot write standard output: it is open for reading only");
  }
  if (isatty(STDOUT_FILENO) != 0) {
    throw PictureError(
        "cannot write standard output: it is a terminal, where a picture is not written "
        "(redirect it to a file or a pipe)");
  }
}

// Whether files can be made in a folder that access() lets this process
// write: not on a read-only mount, nor in the kernel's own file systems,
// which refuse new files even to root.
bool takes_files(const fs::path& folder) {
  struct statfs system {};
  if (statfs(folder.c_str(), &system) != 0) {
    return true;  // the write will say why
  }
  return (system.f_flags & ST_RDONLY) == 0 && system.f_type != SYSFS_MAGIC &&
         system.f_type != PROC_SUPER_MAGIC && system.f_type != CGROUP2_SUPER_MAGIC;
}

void check_folder(const fs::path& folder, const std::string& shown) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw PictureError("cannot write " + shown + ": the folder " + folder.string() +
                       " does not exist");
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0 || !takes_files(folder)) {
    throw PictureError("cannot write " + shown + ": the folder " + folder.string() +
                       " is not writable");
  }
}

// A FIFO is not opened here: a reader waiting on it would take the open
// and close for an empty picture. A device is opened without waiting.
void check_stream(const fs::path& file, const std::string& shown) {
  if (access(file.c_str(), W_OK) != 0) {
    throw PictureError("cannot write " + shown + ": " + std::strerror(errno));
  }
  struct stat what {};
  if (stat(file.c_str(), &what) != 0 || !S_ISCHR(what.st_mode)) {
    return;
  }
  const Descriptor device(open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (device.get() < 0) {
    throw PictureError("cannot write " + shown + ": " + std::strerror(errno));
  }
  if (isatty(device.get()) != 0) {
    throw PictureError("cannot write " + shown + ": it is a terminal, where a picture is not " +
                       "written");
  }
}

}  // namespace

Output::Output(std::string name) : name_(std::move(name)) {
  const std::size_t start = options_start(name_);
  file_ = name_.substr(0, start);
  if (start != std::string::npos) {
    options_ = name_.substr(start);
  }
  if (file_.empty()) {
    throw PictureError("no file name to write the picture to");
  }
  standard_output_ = is_extension_alone(file_);
  shown_ = standard_output_ ? "standard output" : file_;
}

Output::Destination Output::destination() const {
  if (standard_output_) {
    check_standard_output();
    return {Kind::kStandardOutput, {}};
  }
  struct stat named {};
  if (lstat(file_.c_str(), &named) != 0) {
    return {Kind::kFile, file_};  // a new file; its folder is checked on its own
  }
  struct stat what = named;
  const bool link = S_ISLNK(named.st_mode);
  if (link && stat(file_.c_str(), &what) != 0) {
    throw PictureError("cannot write " + file_ + ": it is a link to nothing");
  }
  if (S_ISREG(what.st_mode)) {
    if (!link) {
      return {Kind::kFile, file_};
    }
    // As cp does: the file the link points to is written, the link stays.
    std::error_code error;
    fs::path target = fs::canonical(file_, error);
    if (error) {
      throw PictureError("cannot write " + file_ + ": " + error.message());
    }
    return {Kind::kFile, std::move(target)};
  }
  if (S_ISFIFO(what.st_mode) || S_ISCHR(what.st_mode)) {
    return {Kind::kStream, file_};
  }
  if (S_ISDIR(what.st_mode)) {
    throw PictureError("cannot write " + file_ + ": it is a folder");
  }
  if (S_ISBLK(what.st_mode)) {
    throw PictureError("cannot write " + file_ + ": it is a disk (a block device)");
  }
  throw PictureError("cannot write " + file_ + ": it is a socket, not a file");
}

Saver Output::saver(const Destination& destination) const {
  if (destination.kind == Kind::kFile) {
    return find_saver(file_, false, shown_);
  }
  return find_saver(standard_output_ ? file_ : suffix_of(file_), true, shown_);
}

void Output::check(const WriteOptions& options) const { OutputChecks(options).check(*this); }

void Output::check_fits(std::size_t columns, std::size_t rows) const {
  // The format is the extension's, whatever the destination.
  const Destination by_name{standard_output_ ? Kind::kStandardOutput : Kind::kFile, file_};
  check_dimensions(saver(by_name).format, columns, rows, shown_);
}

Descriptor Output::open_stream(const Destination& destination) const {
  if (destination.kind == Kind::kStandardOutput) {
    Descriptor copy(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (copy.get() < 0) {
      throw PictureError(std::string("cannot write standard output: ") + std::strerror(errno));
    }
    return copy;
  }
  Descriptor stream;
  do {
    stream = Descriptor(open(destination.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  } while (stream.get() < 0 && errno == EINTR);
  if (stream.get() < 0) {
    throw PictureError("cannot write " + shown_ + ": " + std::strerror(errno));
  }
  // Checked again on what was opened: a regular file put there since is
  // neither truncated nor written into.
  struct stat what {};
  if (fstat(stream.get(), &what) != 0 || !(S_ISFIFO(what.st_mode) || S_ISCHR(what.st_mode))) {
    throw PictureError("cannot write " + shown_ + ": it changed while the picture was made");
  }
  if (isatty(stream.get()) != 0) {
    throw PictureError("cannot write " + shown_ + ": it is a terminal, where a picture is not " +
                       "written");
  }
  return stream;
}

void OutputChecks::check(const Output& output) {
  const Output::Destination destination = output.destination();
  if (destination.kind == Output::Kind::kFile) {
    const fs::path folder = folder_of(destination.file);
    if (folders_.insert(folder).second) {
      check_folder(folder, output.shown());
    }
  } else if (destination.kind == Output::Kind::kStream) {
    check_stream(destination.file, output.shown());
  }
  const Saver saver = output.saver(destination);
  if (savers_.insert(saver.type + output.options()).second) {
    check_options(saver, output.options(), options_, output.shown());
  }
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace brelmo::sim
