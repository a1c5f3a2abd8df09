// An input read into memory, by read(2) alone: its size from fstat is only
// where to start, so that a file cut short or grown while it is read gives
// the bytes that were there.
#include "sim/files/read/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/files/base/descriptor.hpp"
#include "sim/files/container/sniff.hpp"
#include "sim/files/metadata/measured_blocks.hpp"
#include "sim/files/metadata/metadata_limits.hpp"
#include "sim/files/read/input_budget.hpp"
#include "sim/files/read/input_header.hpp"
#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

constexpr std::size_t kMostAtOnce = std::size_t{16} << 20;

InputKind kind_of(const struct stat& status) {
  if (S_ISREG(status.st_mode)) {
    return status.st_size > 0 ? InputKind::kFile : InputKind::kSizelessFile;
  }
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    return InputKind::kDevice;
  }
  return InputKind::kFifo;
}

// What a file may carry in metadata blocks: what is kept, and as much again
// in blocks left out (which cost their bytes, never their parsing).
std::uint64_t metadata_room(const MetadataBounds& bounds) { return 2 * bounds.total_bytes; }

// Reads from `descriptor` to its end, never beyond the budget that its
// first bytes allow.
class Reading {
 public:
  Reading(int descriptor, const std::string& name, const ReadLimits& limits,
          std::uint64_t metadata_room)
      : descriptor_(descriptor), name_(name), limits_(limits), room_(metadata_room) {}

  std::vector<std::uint8_t> all(std::uint64_t size_hint) {
    fill(kFirstBytes);
    if (bytes_.empty()) {
      throw PictureError("cannot read " + name_ + ": it is empty");
    }
    // Known from its first bytes: what no loader reads, or only one that
    // brelmo_sim does not use, is not read on. A format it reads is left to
    // the loaders' look at all its bytes (a TIFF's first page may lie
    // beyond its first bytes).
    if (sniff(bytes_) == Container::unknown) {
      check_loader(bytes_, name_);
    }
    InputBudget budget = input_budget(bytes_, limits_, room_);
    std::size_t next_look = bytes_.size() * 2;
    if (size_hint > budget.bytes && budget.from_header) {
      refuse(budget);
    }
    // A file of known size in one read, and one more to find its end; a
    // stream in steps that grow with it.
    const std::size_t expected = static_cast<std::size_t>(std::min(size_hint, budget.bytes));
    while (!ended_) {
      fill(expected > bytes_.size()
               ? expected + 1
               : bytes_.size() + std::min(std::max(bytes_.size(), kFirstBytes), kMostAtOnce));
      if (!budget.from_header && bytes_.size() >= next_look) {
        budget = input_budget(bytes_, limits_, room_);
        next_look = bytes_.size() * 2;
      }
      if (bytes_.size() > budget.bytes) {
        refuse(budget);
      }
    }
    bytes_.shrink_to_fit();
    return std::move(bytes_);
  }

 private:
  // Reads until `size` bytes are held or the input ends.
  void fill(std::size_t size) { ended_ = !read_up_to(descriptor_, bytes_, size, name_); }

  [[noreturn]] void refuse(const InputBudget& budget) const {
    throw PictureError("cannot read " + name_ + ": it holds more than " + byte_size(budget.bytes) +
                       (budget.from_header
                            ? ", more than a picture of the size its header says needs"
                            : ", more than any picture brelmo_sim reads needs"));
  }

  int descriptor_;
  const std::string& name_;
  const ReadLimits& limits_;
  std::uint64_t room_;
  std::vector<std::uint8_t> bytes_;
  bool ended_ = false;
};

// The one walk of the file's container: its picture data measured, and
// each metadata block beyond its bound hidden in `bytes` (the program's
// own copy; the file is never changed).
ContainerWalk walked(std::vector<std::uint8_t>& bytes, const MetadataBounds& bounds) {
  ContainerWalk walk;
  walk.picture = picture_data(bytes);
  MeasuredBlocks found = measure_blocks(bytes, bounds);
  for (const FilePatch& patch : found.patches) {
    if (patch.at <= bytes.size() && patch.bytes.size() <= bytes.size() - patch.at) {
      std::copy(patch.bytes.begin(), patch.bytes.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(patch.at));
    }
  }
  walk.left_out = std::move(found.left_out);
  walk.metadata_need = metadata_memory_need(found);
  return walk;
}

}  // namespace

bool read_up_to(int descriptor, std::vector<std::uint8_t>& bytes, std::size_t size,
                const std::string& name) {
  std::size_t held = bytes.size();
  bytes.resize(std::max(size, held));
  while (held < size) {
    const ssize_t got = read(descriptor, bytes.data() + held, size - held);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw PictureError("cannot read " + name + ": " + std::strerror(errno));
    }
    if (got == 0) {
      bytes.resize(held);
      return false;
    }
    held += static_cast<std::size_t>(got);
  }
  bytes.resize(held);
  return true;
}

Input Input::open(const std::string& name, const ReadLimits& limits) {
  const MetadataBounds bounds = metadata_bounds(limits);
  if (name == "-") {
    const std::string shown_name = "standard input";
    if (isatty(STDIN_FILENO) != 0) {
      throw PictureError("cannot read standard input: it is a terminal (pipe a picture in)");
    }
    std::vector<std::uint8_t> bytes =
        Reading(STDIN_FILENO, shown_name, limits, metadata_room(bounds)).all(0);
    ContainerWalk walk = walked(bytes, bounds);
    return {shown_name, InputKind::kStandardInput, std::move(bytes), std::move(walk)};
  }
  // By its exact name: brackets in it are part of the name, never loader
  // options. A FIFO waits here for its writer, as other tools do.
  const Descriptor descriptor(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (descriptor.get() < 0) {
    throw PictureError("cannot read " + name + ": " +
                       (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
  }
  struct stat status {};
  if (fstat(descriptor.get(), &status) != 0) {
    throw PictureError("cannot read " + name + ": " + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    throw PictureError(name + " is a folder, not a picture");
  }
  if (limits.opened) {
    limits.opened(descriptor.get());
  }
  const InputKind kind = kind_of(status);
  std::vector<std::uint8_t> bytes =
      Reading(descriptor.get(), name, limits, metadata_room(bounds))
          .all(kind == InputKind::kFile ? static_cast<std::uint64_t>(status.st_size) : 0);
  ContainerWalk walk = walked(bytes, bounds);
  return {name, kind, std::move(bytes), std::move(walk)};
}

Input Input::from_bytes(std::span<const std::uint8_t> bytes, const std::string& name,
                        const ReadLimits& limits) {
  if (bytes.empty()) {
    throw PictureError("cannot read " + name + ": it is empty");
  }
  std::vector<std::uint8_t> owned(bytes.begin(), bytes.end());
  ContainerWalk walk = walked(owned, metadata_bounds(limits));
  return {name, InputKind::kBytes, std::move(owned), std::move(walk)};
}

Input::Input(std::string name, InputKind kind, std::vector<std::uint8_t> bytes, ContainerWalk walk)
    : name_(std::move(name)), kind_(kind), bytes_(std::move(bytes)), walk_(std::move(walk)) {}

}  // namespace brelmo::sim
