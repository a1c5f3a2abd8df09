/*
 * Reads the directories of a TIFF or BigTIFF file in the byte order named by its first byte.
 * TiffFile::open accepts the header through sniff and reads the first directory's offset.
 * directory() bounds-checks one directory and reads where the next lies, and entry() decodes
 * entries of a directory already checked. TiffDirectories follows that chain and holds a
 * reference, so the TiffFile must outlive it.
 */
#include "sim/files/container/tiff_directories.hpp"

#include <iterator>
#include <limits>

#include "sim/files/container/sniff.hpp"

namespace brelmo::sim {

namespace {

// When the header's 2-byte number at offset 2 equals this, directory counts and offsets are 8
// bytes wide instead of 2 and 4.
constexpr std::uint16_t kBigTiff = 43;
// A directory is never in the header.
constexpr std::uint64_t kFirstPlace = 8;

// The bytes of one value of each TIFF type, by its number.
constexpr std::uint64_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};

}  // namespace

std::optional<TiffFile> TiffFile::open(Bytes file) {
  if (sniff(file) != Container::tiff) {
    return std::nullopt;
  }
  const ByteOrder order = file[0] == 'I' ? ByteOrder::little : ByteOrder::big;
  const bool big = number_at(file, 2, 2, order) == kBigTiff;
  // BigTIFF keeps the first offset as 8 bytes at byte 8, the classic header as 4 bytes at byte 4;
  // a file too short for it is refused.
  const std::optional<std::uint64_t> first = number_at(file, big ? 8 : 4, big ? 8 : 4, order);
  if (!first) {
    return std::nullopt;
  }
  return TiffFile(file, order, big, *first);
}

std::optional<TiffDirectory> TiffFile::directory(std::uint64_t at) const {
  const std::size_t count_width = big_ ? 8 : 2;
  const std::size_t entry_width = big_ ? 20 : 12;
  // Below 8 lies the header. An `at` equal to the size passes here but is then refused when its
  // count cannot be read.
  if (at < kFirstPlace || at > file_.size()) {
    return std::nullopt;
  }
  const auto start = static_cast<std::size_t>(at);
  const std::optional<std::uint64_t> count = number(start, count_width);
  if (!count) {
    return std::nullopt;
  }
  const std::size_t entries = start + count_width;
  // Dividing the bytes left, rather than multiplying the count, keeps a huge count from wrapping:
  // 100 bytes left with 12-byte entries allow at most 8 entries.
  if (*count > (file_.size() - entries) / entry_width) {
    return std::nullopt;
  }
  const std::size_t next_at = entries + static_cast<std::size_t>(*count) * entry_width;
  const std::optional<std::uint64_t> next = number(next_at, offset_width());
  if (!next) {
    return std::nullopt;
  }
  return TiffDirectory{.at = at, .entry_count = *count, .next_at = next_at, .next = *next};
}

TiffEntry TiffFile::entry(const TiffDirectory& directory, std::uint64_t index) const {
  const std::size_t entry_width = big_ ? 20 : 12;
  const std::size_t at =
      static_cast<std::size_t>(directory.at) + (big_ ? 8 : 2) + index * entry_width;
  TiffEntry entry{.at = at,
                  .tag = static_cast<std::uint16_t>(number(at, 2).value_or(0)),
                  .type = static_cast<std::uint16_t>(number(at + 2, 2).value_or(0)),
                  .count = number(at + 4, offset_width()).value_or(0)};
  const std::uint64_t width = entry.type < std::size(kTypeBytes) ? kTypeBytes[entry.type] : 0;
  // The count is compared with max / width before multiplying, so the product cannot wrap; an
  // unknown type has width 0 and gives 0 bytes.
  entry.value_bytes = width != 0 && entry.count > std::numeric_limits<std::uint64_t>::max() / width
                          ? std::numeric_limits<std::uint64_t>::max()
                          : entry.count * width;
  return entry;
}

std::optional<TiffDirectory> TiffDirectories::next() {
  if (end_ != WalkEnd::walking) {
    return std::nullopt;
  }
  if (next_ == 0) {
    end_ = WalkEnd::end_mark;
    return std::nullopt;
  }
  // insert returns false for an offset already visited, which ends the walk instead of looping.
  if (!seen_.insert(next_).second) {
    end_ = WalkEnd::malformed;
    return std::nullopt;
  }
  const std::optional<TiffDirectory> directory = tiff_.directory(next_);
  if (!directory) {
    end_ = WalkEnd::overrun;
    return std::nullopt;
  }
  next_ = directory->next;
  return directory;
}

}  // namespace brelmo::sim
