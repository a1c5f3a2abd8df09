#include "sim/files/metadata/container_metadata.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace brelmo::sim {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The private chunk type a hidden PNG or WebP chunk is renamed to: every
// reader skips a chunk it does not know.
constexpr std::array<std::uint8_t, 4> kHidden = {'d', 'r', 'O', 'p'};

// A compressed chunk is inflated to count its size up to this much at most
// (deflate inflates up to 1032 times): beyond, it is "over 256 MB".
constexpr std::uint64_t kMostInflatedCounted = std::uint64_t{256} << 20;

// Parsing a block takes many times its size (Exiv2 makes a node for each
// XMP property, a datum for each IPTC dataset; libexif and lcms copy):
// measured at 40 to 110 times on the largest blocks.
constexpr std::uint64_t kParsingBytesPerByte = 64;

std::string_view text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool starts_with(Bytes file, std::string_view magic) {
  return file.size() >= magic.size() && text(file.first(magic.size())) == magic;
}

std::uint32_t big_endian(Bytes file, std::size_t at) {
  return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
         (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
}

std::array<std::uint8_t, 4> big_endian_bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// The size a zlib stream inflates to, counted through a small buffer; at
// most `most` + 1. A damaged stream counts what inflated before the damage.
std::uint64_t inflated_size(Bytes stream, std::uint64_t most) {
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) {
    return 0;
  }
  std::array<Bytef, 1 << 16> window{};
  zlib.next_in = const_cast<Bytef*>(stream.data());
  zlib.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), UINT32_MAX));
  std::uint64_t size = 0;
  int status = Z_OK;
  while (status == Z_OK && size <= most) {
    zlib.next_out = window.data();
    zlib.avail_out = window.size();
    status = inflate(&zlib, Z_NO_FLUSH);
    size += window.size() - zlib.avail_out;
    if (status == Z_BUF_ERROR && zlib.avail_in == 0) {
      break;  // cut short
    }
  }
  inflateEnd(&zlib);
  return size;
}

// Past a 0-ended field (a keyword, a language tag) starting at `at`.
std::size_t after_field(Bytes data, std::size_t at) {
  const void* end = at < data.size() ? std::memchr(data.data() + at, 0, data.size() - at) : nullptr;
  return end == nullptr
             ? data.size()
             : static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data.data()) + 1;
}

// What a block is, its size (inflated) and its bound; `counted`: where
// counting its inflated size stopped (its size is then "over" that).
struct Block {
  const char* what = nullptr;
  std::uint64_t bytes = 0;
  std::uint64_t bound = 0;
  std::uint64_t counted = UINT64_MAX;
};

// What inflating a file's compressed chunks to count them may still cost,
// in all: many chunks cost no more than one.
struct Inflating {
  std::uint64_t left = kMostInflatedCounted;
};

// Text stored after `at`: compressed or as it is.
Block stored_block(const char* what, Bytes data, std::size_t at, bool compressed,
                   std::uint64_t bound, Inflating& inflating) {
  if (at >= data.size()) {
    return {what, 0, bound};
  }
  const Bytes stored = data.subspan(at);
  if (!compressed) {
    return {what, stored.size(), bound};
  }
  const std::uint64_t most = std::max(bound, inflating.left);
  const std::uint64_t bytes = inflated_size(stored, most);
  inflating.left -= std::min(inflating.left, bytes);
  return {what, bytes, bound, most};
}

Block png_block(std::string_view type, Bytes data, const MetadataBounds& bounds,
                Inflating& inflating) {
  if (type == "eXIf") {
    return {"EXIF", data.size(), bounds.exif_bytes};
  }
  if (type == "iCCP") {  // name, compression method, profile
    return stored_block("colour profile", data, after_field(data, 0) + 1, true, bounds.icc_bytes,
                        inflating);
  }
  if (type == "tEXt") {
    return {"text", data.size(), bounds.text_bytes};
  }
  if (type == "zTXt") {  // keyword, compression method, text
    return stored_block("text", data, after_field(data, 0) + 1, true, bounds.text_bytes, inflating);
  }
  if (type == "iTXt") {  // keyword, compressed, method, language, keyword translated, text
    const std::size_t flags = after_field(data, 0);
    const bool xmp = text(data.first(flags)) == std::string_view("XML:com.adobe.xmp\0", 18);
    const bool compressed = flags < data.size() && data[flags] != 0;
    const std::size_t stored = after_field(data, after_field(data, flags + 2));
    return stored_block(xmp ? "XMP" : "text", data, stored, compressed,
                        xmp ? bounds.xmp_bytes : bounds.text_bytes, inflating);
  }
  return {};
}

bool png_metadata_chunk(std::string_view type) {
  return type == "eXIf" || type == "iCCP" || type == "tEXt" || type == "zTXt" || type == "iTXt";
}

std::string size_beyond(const Block& block) {
  if (block.bytes > block.counted) {
    return "its " + std::string(block.what) + " (over " + byte_size(block.counted) +
           ") is larger than " + byte_size(block.bound) + ": left out";
  }
  return too_large(block.what, block.bytes, block.bound);
}

// The blocks within their own bounds, kept until they reach the total
// bound together; those beyond it are counted for one clause.
class Total {
 public:
  explicit Total(const MetadataBounds& bounds) : bound_(bounds.total_bytes) {}

  // Whether no block can be kept any more: the rest need not be measured.
  bool full(const ContainerMetadata& found) const { return found.kept_bytes >= bound_; }
  // Keeps `bytes` when they fit beside what is kept; false when they do not.
  bool keep(std::uint64_t bytes, ContainerMetadata& found) {
    if (bytes > bound_ - std::min(bound_, found.kept_bytes)) {
      ++left_out_;
      return false;
    }
    found.kept_bytes += bytes;
    return true;
  }
  void leave_out() { ++left_out_; }
  // The one clause for all the blocks beyond the total.
  void tell(ContainerMetadata& found) const {
    if (left_out_ != 0) {
      found.left_out.push_back(std::to_string(left_out_) + " more metadata block" +
                               (left_out_ == 1 ? "" : "s") + " beyond " + byte_size(bound_) +
                               " of metadata in all: left out");
    }
  }

 private:
  std::uint64_t bound_;
  std::uint64_t left_out_ = 0;
};

void hide_png_chunk(std::size_t at, Bytes data, ContainerMetadata& found) {
  // The renamed chunk keeps a right checksum: readers check it.
  uLong crc = crc32(0, kHidden.data(), kHidden.size());
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  found.patches.push_back({at + 4, kHidden});
  found.patches.push_back(
      {at + 8 + data.size(), big_endian_bytes(static_cast<std::uint32_t>(crc))});
}

void png_metadata(Bytes file, const MetadataBounds& bounds, ContainerMetadata& found) {
  Inflating inflating;
  Total total(bounds);
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::size_t length = big_endian(file, at);
    if (length > file.size() - at - 12) {
      break;
    }
    const std::string_view type = text(file.subspan(at + 4, 4));
    const Bytes data = file.subspan(at + 8, length);
    if (png_metadata_chunk(type) && (total.full(found) || inflating.left == 0)) {
      // Not even inflated to be measured.
      total.leave_out();
      hide_png_chunk(at, data, found);
    } else if (const Block block = png_block(type, data, bounds, inflating);
               block.what != nullptr && block.bytes > block.bound) {
      found.left_out.push_back(size_beyond(block));
      hide_png_chunk(at, data, found);
    } else if (block.what != nullptr && !total.keep(block.bytes, found)) {
      hide_png_chunk(at, data, found);
    }
    if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  total.tell(found);
}

std::uint32_t little_endian(Bytes file, std::size_t at) {
  return (std::uint32_t{file[at + 3]} << 24) | (std::uint32_t{file[at + 2]} << 16) |
         (std::uint32_t{file[at + 1]} << 8) | file[at];
}

void webp_metadata(Bytes file, const MetadataBounds& bounds, ContainerMetadata& found) {
  Total total(bounds);
  constexpr std::size_t kFlags = 20;  // in the VP8X chunk, which comes first
  const bool extended = file.size() >= kFlags + 4 && text(file.subspan(12, 4)) == "VP8X";
  std::array<std::uint8_t, 4> flags{};
  if (extended) {
    std::copy_n(file.begin() + kFlags, 4, flags.begin());
  }
  bool flags_changed = false;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::string_view type = text(file.subspan(at, 4));
    const std::uint64_t length = little_endian(file, at + 4);
    const std::uint64_t present = std::min<std::uint64_t>(length, file.size() - at - 8);
    Block block;
    std::uint8_t flag = 0;
    if (type == "EXIF") {
      block = {"EXIF", present, bounds.exif_bytes};
      flag = 0x08;
    } else if (type == "XMP ") {
      block = {"XMP", present, bounds.xmp_bytes};
      flag = 0x04;
    } else if (type == "ICCP") {
      block = {"colour profile", present, bounds.icc_bytes};
      flag = 0x20;
    }
    const bool beyond = block.what != nullptr && block.bytes > block.bound;
    if (beyond) {
      found.left_out.push_back(size_beyond(block));
    }
    if (beyond || (block.what != nullptr && !total.keep(block.bytes, found))) {
      found.patches.push_back({at, kHidden});
      flags[0] &= static_cast<std::uint8_t>(~flag);
      flags_changed = true;
    }
    if (present < length) {
      break;
    }
    at += 8 + static_cast<std::size_t>(length + (length & 1));
  }
  if (extended && flags_changed) {
    found.patches.push_back({kFlags, flags});
  }
  total.tell(found);
}

// The tags libvips reads from a TIFF's first page as blocks.
constexpr std::uint16_t kXmpTag = 700;
constexpr std::uint16_t kIptcTag = 33723;
constexpr std::uint16_t kIccTag = 34675;
constexpr std::uint16_t kPhotoshopTag = 34377;

class TiffWalk {
 public:
  explicit TiffWalk(Bytes file) : file_(file) {
    little_ = file.size() >= 8 && file[0] == 'I';
    big_ = file.size() >= 16 && number(2, 2) == 43;
  }

  std::uint64_t first_directory() const { return big_ ? number(8, 8) : number(4, 4); }
  // Where a directory's entries start, or 0 past the file.
  std::size_t entries(std::uint64_t directory) const {
    const std::size_t width = big_ ? 8 : 2;
    return directory >= 8 && directory <= file_.size() - width ? directory + width : 0;
  }
  std::uint64_t entry_count(std::uint64_t directory) const {
    return number(static_cast<std::size_t>(directory), big_ ? 8 : 2);
  }
  std::size_t entry_size() const { return big_ ? 20 : 12; }
  std::size_t offset_size() const { return big_ ? 8 : 4; }
  // Where the offset of the next directory is kept, or 0 past the file.
  std::size_t next_offset_at(std::uint64_t directory) const {
    if (entries(directory) == 0) {
      return 0;
    }
    const std::uint64_t count = entry_count(directory);
    if (count > (file_.size() - entries(directory)) / entry_size()) {
      return 0;
    }
    const std::size_t at = entries(directory) + static_cast<std::size_t>(count) * entry_size();
    return at + offset_size() <= file_.size() ? at : 0;
  }
  // An entry's tag and the bytes of its values.
  std::pair<std::uint16_t, std::uint64_t> entry(std::size_t at) const {
    constexpr std::uint64_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4,
                                            8, 4, 8, 4, 0, 0, 8, 8, 8};
    const auto tag = static_cast<std::uint16_t>(number(at, 2));
    const std::uint64_t type = number(at + 2, 2);
    const std::uint64_t count = number(at + 4, big_ ? 8 : 4);
    const std::uint64_t width = type < std::size(kTypeBytes) ? kTypeBytes[type] : 0;
    return {tag, count > UINT64_MAX / 8 ? UINT64_MAX : count * width};
  }
  // `value` as the file writes a number of `width` bytes, in 4-byte patches.
  std::vector<FilePatch> patches(std::size_t at, std::size_t width, std::uint64_t value) const {
    std::vector<std::uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i) {
      bytes[little_ ? i : width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::vector<FilePatch> made;
    for (std::size_t i = 0; i < width; i += 4) {
      FilePatch patch{at + i, {}};
      std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(at + i), 4, patch.bytes.begin());
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                  std::min<std::size_t>(4, width - i), patch.bytes.begin());
      made.push_back(patch);
    }
    return made;
  }
  // The patches that give the entry at `at` no values.
  std::vector<FilePatch> no_values(std::size_t at) const {
    return patches(at + 4, big_ ? 8 : 4, 0);
  }
  std::uint64_t number(std::size_t at, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint64_t byte = file_[little_ ? at + width - 1 - i : at + i];
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  Bytes file_;
  bool little_ = true;
  bool big_ = false;
};

void tiff_metadata(Bytes file, const MetadataBounds& bounds, ContainerMetadata& found) {
  const TiffWalk tiff(file);
  const std::uint64_t first = tiff.first_directory();
  if (tiff.entries(first) == 0) {
    return;
  }
  const std::size_t first_next = tiff.next_offset_at(first);
  // libtiff reads every tag's values whenever it opens the file, which
  // libvips does several times: a block beyond its bound is given a count
  // of 0, which libtiff takes as no block, without a warning.
  for (std::uint64_t i = 0; first_next != 0 && i < tiff.entry_count(first); ++i) {
    const std::size_t at = tiff.entries(first) + i * tiff.entry_size();
    const auto [tag, bytes] = tiff.entry(at);
    Block block;
    if (tag == kXmpTag) {
      block = {"XMP", bytes, bounds.xmp_bytes};
    } else if (tag == kIptcTag) {
      block = {"IPTC", bytes, bounds.iptc_bytes};
    } else if (tag == kIccTag) {
      block = {"colour profile", bytes, bounds.icc_bytes};
    }
    if (block.what != nullptr && block.bytes > block.bound) {
      found.left_out.push_back(too_large(block.what, block.bytes, block.bound));
      for (const FilePatch& patch : tiff.no_values(at)) {
        found.patches.push_back(patch);
      }
    } else if (block.what != nullptr) {
      found.kept_bytes += block.bytes;
    }
  }
  // libvips counts every page and libtiff checks each new directory
  // against all before it: walked here only up to the bound, and cut after
  // the first page beyond it. A chain that loops counts as endless.
  std::uint64_t pages = 0;
  for (std::uint64_t directory = first; directory != 0 && pages <= bounds.tiff_pages; ++pages) {
    const std::size_t next = tiff.next_offset_at(directory);
    directory = next == 0 ? 0 : tiff.number(next, tiff.offset_size());
  }
  if (pages > bounds.tiff_pages && first_next != 0) {
    found.left_out.push_back("it has more than " + std::to_string(bounds.tiff_pages) +
                             " pages: only the first is read");
    for (const FilePatch& patch : tiff.patches(first_next, tiff.offset_size(), 0)) {
      found.patches.push_back(patch);
    }
  }
}

bool is_tiff(Bytes file) {
  return file.size() >= 16 && (starts_with(file, std::string_view("II*\0", 4)) ||
                               starts_with(file, std::string_view("MM\0*", 4)) ||
                               starts_with(file, std::string_view("II+\0", 4)) ||
                               starts_with(file, std::string_view("MM\0+", 4)));
}

// A JPEG's APPn segments up to its first scan: each at most 64 KB.
void jpeg_metadata(Bytes file, const MetadataBounds& bounds, ContainerMetadata& found) {
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const std::uint8_t marker = file[at + 1];
    if (marker == 0xDA || marker == 0xD9) {
      break;
    }
    const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
    if (marker >= 0xE0 && marker <= 0xEF) {
      found.kept_bytes += length;
    }
    at += 2 + length;
  }
  found.kept_bytes = std::min(found.kept_bytes, bounds.exif_bytes + bounds.xmp_bytes +
                                                    bounds.iptc_bytes + bounds.icc_bytes);
}

}  // namespace

ContainerMetadata container_metadata(Bytes file, const MetadataBounds& bounds) {
  ContainerMetadata found;
  if (starts_with(file, "\x89PNG\r\n\x1A\n")) {
    png_metadata(file, bounds, found);
  } else if (starts_with(file, "RIFF") && file.size() >= 12 && text(file.subspan(8, 4)) == "WEBP") {
    webp_metadata(file, bounds, found);
  } else if (is_tiff(file)) {
    tiff_metadata(file, bounds, found);
  } else if (starts_with(file, "\xFF\xD8")) {
    jpeg_metadata(file, bounds, found);
  }
  return found;
}

std::vector<FilePatch> tiff_exif_patches(Bytes file) {
  if (!is_tiff(file)) {
    return {};
  }
  const TiffWalk tiff(file);
  const std::uint64_t first = tiff.first_directory();
  const std::size_t next = tiff.entries(first) == 0 ? 0 : tiff.next_offset_at(first);
  if (next == 0) {
    return {};
  }
  std::vector<FilePatch> patches = tiff.patches(next, tiff.offset_size(), 0);
  for (std::uint64_t i = 0; i < tiff.entry_count(first); ++i) {
    const std::size_t at = tiff.entries(first) + i * tiff.entry_size();
    const std::uint16_t tag = tiff.entry(at).first;
    if (tag == kXmpTag || tag == kIptcTag || tag == kPhotoshopTag || tag == kIccTag) {
      for (const FilePatch& patch : tiff.no_values(at)) {
        patches.push_back(patch);
      }
    }
  }
  return patches;
}

std::size_t tiff_iptc_swapped_width(Bytes file) {
  if (!is_tiff(file) || file[0] != 'M') {
    return 0;
  }
  const TiffWalk tiff(file);
  const std::uint64_t first = tiff.first_directory();
  if (tiff.next_offset_at(first) == 0) {
    return 0;
  }
  for (std::uint64_t i = 0; i < tiff.entry_count(first); ++i) {
    const std::size_t at = tiff.entries(first) + i * tiff.entry_size();
    if (tiff.entry(at).first == kIptcTag) {
      const std::uint64_t type = tiff.number(at + 2, 2);
      constexpr std::uint64_t kShort = 3;
      constexpr std::uint64_t kLong = 4;
      constexpr std::uint64_t kSignedShort = 8;
      constexpr std::uint64_t kSignedLong = 9;
      return type == kLong || type == kSignedLong     ? 4
             : type == kShort || type == kSignedShort ? 2
                                                      : 0;
    }
  }
  return 0;
}

std::uint64_t metadata_memory_need(const ContainerMetadata& found) {
  return found.kept_bytes * kParsingBytesPerByte;
}

}  // namespace brelmo::sim
