#include "sim/files/metadata/measured_blocks.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "sim/files/container/jpeg_segments.hpp"
#include "sim/files/container/png_chunks.hpp"
#include "sim/files/container/riff_chunks.hpp"
#include "sim/files/container/sniff.hpp"
#include "sim/files/container/tiff_directories.hpp"

namespace brelmo::sim {

namespace {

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

// What a block is (none: not a metadata block), its size (inflated) and
// its bound; `counted`: where counting its inflated size stopped (its size
// is then "over" that).
struct Block {
  std::optional<BlockKind> kind;
  std::uint64_t bytes = 0;
  std::uint64_t bound = 0;
  std::uint64_t counted = UINT64_MAX;

  bool beyond() const { return kind && bytes > bound; }
  std::string_view what() const { return kind ? row_of(*kind).shown : ""; }
};

Block block(BlockKind kind, std::uint64_t bytes, const MetadataBounds& bounds) {
  return {kind, bytes, bounds.bytes(kind)};
}

// What inflating a file's compressed chunks to count them may still cost,
// in all: many chunks cost no more than one.
struct Inflating {
  std::uint64_t left = kMostInflatedCounted;
};

// Text stored after `at`: compressed or as it is.
Block stored_block(BlockKind kind, Bytes data, std::size_t at, bool compressed,
                   const MetadataBounds& bounds, Inflating& inflating) {
  if (at >= data.size()) {
    return block(kind, 0, bounds);
  }
  const Bytes stored = data.subspan(at);
  if (!compressed) {
    return block(kind, stored.size(), bounds);
  }
  Block inflated = block(kind, 0, bounds);
  inflated.counted = std::max(inflated.bound, inflating.left);
  inflated.bytes = inflated_size(stored, inflated.counted);
  inflating.left -= std::min(inflating.left, inflated.bytes);
  return inflated;
}

Block png_block(std::string_view type, Bytes data, const MetadataBounds& bounds,
                Inflating& inflating) {
  if (type == "eXIf") {
    return block(BlockKind::exif, data.size(), bounds);
  }
  if (type == "iCCP") {  // name, compression method, profile
    return stored_block(BlockKind::profile, data, after_field(data, 0) + 1, true, bounds,
                        inflating);
  }
  if (type == "tEXt") {
    return block(BlockKind::text, data.size(), bounds);
  }
  if (type == "zTXt") {  // keyword, compression method, text
    return stored_block(BlockKind::text, data, after_field(data, 0) + 1, true, bounds, inflating);
  }
  if (type == "iTXt") {  // keyword, compressed, method, language, keyword translated, text
    const std::size_t flags = after_field(data, 0);
    const bool xmp = as_text(data.first(flags)) == std::string_view("XML:com.adobe.xmp\0", 18);
    const bool compressed = flags < data.size() && data[flags] != 0;
    const std::size_t stored = after_field(data, after_field(data, flags + 2));
    return stored_block(xmp ? BlockKind::xmp : BlockKind::text, data, stored, compressed, bounds,
                        inflating);
  }
  return {};
}

bool png_metadata_chunk(std::string_view type) {
  return type == "eXIf" || type == "iCCP" || type == "tEXt" || type == "zTXt" || type == "iTXt";
}

std::string size_beyond(const Block& block) {
  if (block.bytes > block.counted) {
    return "its " + std::string(block.what()) + " (over " + byte_size(block.counted) +
           ") is larger than " + byte_size(block.bound) + ": left out";
  }
  return too_large(block.what(), block.bytes, block.bound);
}

// The blocks within their own bounds, kept until they reach the total
// bound together; those beyond it are counted for one clause.
class Total {
 public:
  explicit Total(const MetadataBounds& bounds) : bound_(bounds.total_bytes) {}

  // Whether no block can be kept any more: the rest need not be measured.
  bool full(const MeasuredBlocks& found) const { return found.kept_bytes >= bound_; }
  // Keeps `bytes` when they fit beside what is kept; false when they do not.
  bool keep(std::uint64_t bytes, MeasuredBlocks& found) {
    if (bytes > bound_ - std::min(bound_, found.kept_bytes)) {
      ++left_out_;
      return false;
    }
    found.kept_bytes += bytes;
    return true;
  }
  void leave_out() { ++left_out_; }
  // The one clause for all the blocks beyond the total.
  void tell(MeasuredBlocks& found) const {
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

void hide_png_chunk(const PngChunk& chunk, MeasuredBlocks& found) {
  // The renamed chunk keeps a right checksum: readers check it.
  uLong crc = crc32(0, kHidden.data(), kHidden.size());
  crc = crc32(crc, chunk.data.data(), static_cast<uInt>(chunk.data.size()));
  found.patches.push_back({chunk.at + 4, kHidden});
  found.patches.push_back(
      {chunk.at + 8 + chunk.data.size(), big_endian_bytes(static_cast<std::uint32_t>(crc))});
}

void png_metadata(Bytes file, const MetadataBounds& bounds, MeasuredBlocks& found) {
  Inflating inflating;
  Total total(bounds);
  PngChunks chunks(file);
  // A chunk cut short is left to the loader, which refuses it.
  for (std::optional<PngChunk> chunk = chunks.next(); chunk && chunk->whole();
       chunk = chunks.next()) {
    if (png_metadata_chunk(chunk->type) && (total.full(found) || inflating.left == 0)) {
      // Not even inflated to be measured.
      total.leave_out();
      hide_png_chunk(*chunk, found);
    } else if (const Block block = png_block(chunk->type, chunk->data, bounds, inflating);
               block.beyond()) {
      found.left_out.push_back(size_beyond(block));
      hide_png_chunk(*chunk, found);
    } else if (block.kind && !total.keep(block.bytes, found)) {
      hide_png_chunk(*chunk, found);
    }
  }
  total.tell(found);
}

void webp_metadata(Bytes file, const MetadataBounds& bounds, MeasuredBlocks& found) {
  Total total(bounds);
  RiffChunks chunks(file);
  std::optional<RiffChunk> chunk = chunks.next();
  // The flags of an extended file, in its VP8X chunk, which comes first.
  constexpr std::size_t kFlags = 20;
  const bool extended = chunk && chunk->type == "VP8X" && file.size() >= kFlags + 4;
  std::array<std::uint8_t, 4> flags{};
  if (extended) {
    std::copy_n(file.begin() + kFlags, 4, flags.begin());
  }
  bool flags_changed = false;
  for (; chunk; chunk = chunks.next()) {
    Block block;
    std::uint8_t flag = 0;
    if (chunk->type == "EXIF") {
      block = sim::block(BlockKind::exif, chunk->data.size(), bounds);
      flag = 0x08;
    } else if (chunk->type == "XMP ") {
      block = sim::block(BlockKind::xmp, chunk->data.size(), bounds);
      flag = 0x04;
    } else if (chunk->type == "ICCP") {
      block = sim::block(BlockKind::profile, chunk->data.size(), bounds);
      flag = 0x20;
    }
    const bool beyond = block.beyond();
    if (beyond) {
      found.left_out.push_back(size_beyond(block));
    }
    if (beyond || (block.kind && !total.keep(block.bytes, found))) {
      found.patches.push_back({chunk->at, kHidden});
      flags[0] &= static_cast<std::uint8_t>(~flag);
      flags_changed = true;
    }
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

// `value` as the file writes a number of `width` bytes (4 or 8), in
// 4-byte patches.
std::vector<FilePatch> number_patches(const TiffFile& tiff, std::size_t at, std::size_t width,
                                      std::uint64_t value) {
  std::vector<std::uint8_t> bytes(width);
  for (std::size_t i = 0; i < width; ++i) {
    bytes[tiff.order() == ByteOrder::little ? i : width - 1 - i] =
        static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::vector<FilePatch> made;
  for (std::size_t i = 0; i < width; i += 4) {
    FilePatch patch{at + i, {}};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), 4, patch.bytes.begin());
    made.push_back(patch);
  }
  return made;
}

// The patches that give an entry no values: a count of 0.
std::vector<FilePatch> no_values(const TiffFile& tiff, const TiffEntry& entry) {
  return number_patches(tiff, entry.at + 4, tiff.offset_width(), 0);
}

void add(std::vector<FilePatch> patches, MeasuredBlocks& found) {
  found.patches.insert(found.patches.end(), patches.begin(), patches.end());
}

void tiff_metadata(Bytes file, const MetadataBounds& bounds, MeasuredBlocks& found) {
  const std::optional<TiffFile> tiff = TiffFile::open(file);
  if (!tiff) {
    return;
  }
  TiffDirectories pages(*tiff);
  const std::optional<TiffDirectory> first = pages.next();
  if (!first) {
    return;
  }
  // libtiff reads every tag's values whenever it opens the file, which
  // libvips does several times: a block beyond its bound is given a count
  // of 0, which libtiff takes as no block, without a warning.
  for (std::uint64_t i = 0; i < first->entry_count; ++i) {
    const TiffEntry entry = tiff->entry(*first, i);
    Block block;
    if (entry.tag == kXmpTag) {
      block = sim::block(BlockKind::xmp, entry.value_bytes, bounds);
    } else if (entry.tag == kIptcTag) {
      block = sim::block(BlockKind::iptc, entry.value_bytes, bounds);
    } else if (entry.tag == kIccTag) {
      block = sim::block(BlockKind::profile, entry.value_bytes, bounds);
    }
    if (block.beyond()) {
      found.left_out.push_back(too_large(block.what(), block.bytes, block.bound));
      add(no_values(*tiff, entry), found);
    } else if (block.kind) {
      found.kept_bytes += block.bytes;
    }
  }
  // libvips counts every page and libtiff checks each new directory
  // against all before it: walked here only up to the bound, and cut after
  // the first page beyond it. A chain that loops counts as endless.
  std::uint64_t pages_walked = 1;
  while (pages_walked <= bounds.tiff_pages && pages.next()) {
    ++pages_walked;
  }
  if (pages_walked > bounds.tiff_pages || pages.end() == WalkEnd::malformed) {
    found.left_out.push_back("it has more than " + std::to_string(bounds.tiff_pages) +
                             " pages: only the first is read");
    add(number_patches(*tiff, first->next_at, tiff->offset_width(), 0), found);
  }
}

// A JPEG's APPn segments up to its first scan: each at most 64 KB.
void jpeg_metadata(Bytes file, const MetadataBounds& bounds, MeasuredBlocks& found) {
  JpegSegments segments(file);
  while (const std::optional<JpegSegment> segment = segments.next()) {
    if (segment->marker == jpeg_marker::kStartOfScan) {
      break;
    }
    if (jpeg_marker::application(segment->marker)) {
      found.kept_bytes += segment->length;
    }
  }
  found.kept_bytes = std::min(found.kept_bytes,
                              bounds.bytes(BlockKind::exif) + bounds.bytes(BlockKind::xmp) +
                                  bounds.bytes(BlockKind::iptc) + bounds.bytes(BlockKind::profile));
}

}  // namespace

MeasuredBlocks measure_blocks(Bytes file, const MetadataBounds& bounds) {
  using Walk = void (*)(Bytes, const MetadataBounds&, MeasuredBlocks&);
  constexpr std::pair<Container, Walk> kWalks[] = {
      {Container::png, png_metadata},
      {Container::webp, webp_metadata},
      {Container::tiff, tiff_metadata},
      {Container::jpeg, jpeg_metadata},
  };
  MeasuredBlocks found;
  const Container container = sniff(file);
  for (const auto& [walked, walk] : kWalks) {
    if (walked == container) {
      walk(file, bounds, found);
    }
  }
  return found;
}

std::vector<FilePatch> tiff_exif_patches(Bytes file) {
  const std::optional<TiffFile> tiff = TiffFile::open(file);
  const std::optional<TiffDirectory> first =
      tiff ? tiff->directory(tiff->first_directory()) : std::nullopt;
  if (!first) {
    return {};
  }
  std::vector<FilePatch> patches = number_patches(*tiff, first->next_at, tiff->offset_width(), 0);
  for (std::uint64_t i = 0; i < first->entry_count; ++i) {
    const TiffEntry entry = tiff->entry(*first, i);
    if (entry.tag == kXmpTag || entry.tag == kIptcTag || entry.tag == kPhotoshopTag ||
        entry.tag == kIccTag) {
      for (const FilePatch& patch : no_values(*tiff, entry)) {
        patches.push_back(patch);
      }
    }
  }
  return patches;
}

std::size_t tiff_iptc_swapped_width(Bytes file) {
  const std::optional<TiffFile> tiff = TiffFile::open(file);
  const std::optional<TiffDirectory> first = tiff && tiff->order() == ByteOrder::big
                                                 ? tiff->directory(tiff->first_directory())
                                                 : std::nullopt;
  if (!first) {
    return 0;
  }
  for (std::uint64_t i = 0; i < first->entry_count; ++i) {
    const TiffEntry entry = tiff->entry(*first, i);
    if (entry.tag == kIptcTag) {
      constexpr std::uint64_t kShort = 3;
      constexpr std::uint64_t kLong = 4;
      constexpr std::uint64_t kSignedShort = 8;
      constexpr std::uint64_t kSignedLong = 9;
      return entry.type == kLong || entry.type == kSignedLong     ? 4
             : entry.type == kShort || entry.type == kSignedShort ? 2
                                                                  : 0;
    }
  }
  return 0;
}

std::uint64_t metadata_memory_need(const MeasuredBlocks& found) {
  return found.kept_bytes * kParsingBytesPerByte;
}

}  // namespace brelmo::sim
