// The directories (pages) of a TIFF or BigTIFF file and their entries:
// numbers in the file's own byte order, directories followed along their
// chain until an offset of 0, one that leaves the file, or one seen before.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "sim/files/container/bytes.hpp"
#include "sim/files/container/walk.hpp"

namespace brelmo::sim {

struct TiffEntry {
  std::size_t at = 0;  // the entry, from the start of the file
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  // The bytes of its values: the count times its type's width (0 for a
  // type not known), UINT64_MAX when that does not fit.
  std::uint64_t value_bytes = 0;
};

struct TiffDirectory {
  std::uint64_t at = 0;
  std::uint64_t entry_count = 0;
  std::size_t next_at = 0;  // where the offset of the next directory is kept
  std::uint64_t next = 0;   // that offset; 0 after the last directory
};

class TiffFile {
 public:
  // None when `file` does not start with a whole TIFF or BigTIFF header.
  static std::optional<TiffFile> open(Bytes file);

  ByteOrder order() const { return order_; }
  bool big() const { return big_; }
  std::size_t offset_width() const { return big_ ? 8 : 4; }
  std::uint64_t first_directory() const { return first_; }
  std::optional<std::uint64_t> number(std::size_t at, std::size_t width) const {
    return number_at(file_, at, width, order_);
  }
  // The directory at `at` when it is whole in the file (its count, its
  // entries and the offset after them); none when not.
  std::optional<TiffDirectory> directory(std::uint64_t at) const;
  // Entry `index` (below the directory's count) of a whole directory.
  TiffEntry entry(const TiffDirectory& directory, std::uint64_t index) const;

 private:
  TiffFile(Bytes file, ByteOrder order, bool big, std::uint64_t first)
      : file_(file), order_(order), big_(big), first_(first) {}

  Bytes file_;
  ByteOrder order_;
  bool big_;
  std::uint64_t first_;
};

class TiffDirectories {
 public:
  explicit TiffDirectories(const TiffFile& tiff) : tiff_(tiff), next_(tiff.first_directory()) {}

  // The next directory of the chain; none once the walk has ended: at an
  // offset of 0 (end_mark), at one whose directory is not whole in the file
  // (overrun), or at one already walked, a loop (malformed).
  std::optional<TiffDirectory> next();
  WalkEnd end() const { return end_; }

 private:
  const TiffFile& tiff_;
  std::uint64_t next_;
  std::unordered_set<std::uint64_t> seen_;
  WalkEnd end_ = WalkEnd::walking;
};

}  // namespace brelmo::sim
