#include "sim/files/metadata/metadata_limits.hpp"

#include <cstdio>

#include "sim/files/base/read_limits.hpp"
#include "sim/files/container/bytes.hpp"
#include "sim/files/metadata/exiv2_support.hpp"

namespace brelmo::sim {

namespace {

constexpr std::uint64_t kKilobyte = 1024;
constexpr std::uint64_t kMegabyte = kKilobyte * 1024;

// Cameras write a few KB of XMP, photo catalogues up to a few hundred KB
// (edit histories, face regions, thousands of keywords): 1 MB and 10,000
// properties keep such photos whole. Exiv2's XMP decoding grows faster
// than the number of properties, so the count is bounded as well.
constexpr std::uint64_t kXmpBytes = kMegabyte;
constexpr std::uint64_t kXmpProperties = 10'000;
// IPTC in a JPEG fits one 64 KB segment; 256 KB is four times that.
constexpr std::uint64_t kIptcBytes = 256 * kKilobyte;
constexpr std::uint64_t kIptcDatasets = 10'000;
// 64 KB is all a JPEG's EXIF segment holds; a TIFF's or a PNG's can be
// larger (maker notes, previews), not 1 MB.
constexpr std::uint64_t kExifBytes = kMegabyte;
// Printer profiles with large tables reach 1 to 3 MB.
constexpr std::uint64_t kIccBytes = 4 * kMegabyte;
constexpr std::uint64_t kTextBytes = kMegabyte;
// Scanned documents run to hundreds of pages; only the first is read.
constexpr std::uint64_t kTiffPages = 1'000;

constexpr std::uint64_t kBytesPerItem = 100;

constexpr std::uint8_t kIptcMarker = 0x1C;

std::uint64_t items(std::uint64_t bytes) { return bytes / kBytesPerItem; }

std::string count_text(std::uint64_t number) {
  std::string text = std::to_string(number);
  for (auto at = static_cast<std::ptrdiff_t>(text.size()) - 3; at > 0; at -= 3) {
    text.insert(static_cast<std::size_t>(at), ",");
  }
  return text;
}

// Clears the block when it is larger than `bound` bytes or holds more than
// `most` items, and says so.
void bound_block(std::vector<std::uint8_t>& block, const char* what, std::uint64_t bound,
                 std::uint64_t items, const char* item, std::uint64_t most,
                 std::vector<std::string>& left_out) {
  if (block.size() > bound) {
    left_out.push_back(too_large(what, block.size(), bound));
  } else if (items > most) {
    left_out.push_back("its " + std::string(what) + " has " + count_text(items) + " " + item +
                       ", more than " + count_text(most) + ": left out");
  } else {
    return;
  }
  block = {};
}

}  // namespace

MetadataBounds metadata_bounds(const ReadLimits& limits) {
  MetadataBounds bounds{kXmpBytes,  kXmpProperties, kIptcBytes, kIptcDatasets,
                        kExifBytes, kIccBytes,      kTextBytes, kTiffPages};
  if (limits.max_metadata != 0) {
    const std::uint64_t bytes = limits.max_metadata;
    bounds = {bytes, items(bytes), bytes, items(bytes), bytes, bytes, bytes, kTiffPages};
  }
  bounds.total_bytes = bounds.xmp_bytes + bounds.iptc_bytes + bounds.exif_bytes + bounds.icc_bytes +
                       bounds.text_bytes;
  return bounds;
}

std::uint64_t xmp_property_count(std::string_view packet) {
  std::uint64_t count = 0;
  for (std::size_t at = 0; at + 1 < packet.size(); ++at) {
    const char next = packet[at + 1];
    const bool element = packet[at] == '<' && next != '/' && next != '?' && next != '!';
    const bool attribute = packet[at] == '=' && (next == '"' || next == '\'');
    count += element || attribute ? 1 : 0;
  }
  return count;
}

std::uint64_t iptc_dataset_count(std::span<const std::uint8_t> block) {
  constexpr std::string_view kPhotoshop("Photoshop 3.0\0", 14);
  std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
  if (text.starts_with(kPhotoshop)) {
    text.remove_prefix(kPhotoshop.size());
  }
  if (text.starts_with("8BIM")) {
    const std::optional<std::string_view> records = iptc_resource(text);
    if (!records) {
      return 0;
    }
    block = std::span(reinterpret_cast<const std::uint8_t*>(records->data()), records->size());
  }
  std::uint64_t count = 0;
  std::size_t at = 0;
  while (at + 5 <= block.size() && block[at] == kIptcMarker) {
    std::uint64_t length = *big_endian_16(block, at + 3);
    at += 5;
    if ((length & 0x8000) != 0) {  // the length's own length, then the length
      const std::size_t digits = length & 0x7FFF;
      const std::optional<std::uint64_t> long_length =
          digits == 0 ? 0 : number_at(block, at, digits, ByteOrder::big);
      if (!long_length) {
        break;
      }
      length = *long_length;
      at += digits;
    }
    ++count;
    if (length > block.size() - at) {
      break;
    }
    at += static_cast<std::size_t>(length);
  }
  return count;
}

void bound_blocks(Picture::Metadata& metadata, const MetadataBounds& bounds) {
  bound_block(metadata.exif, "EXIF", bounds.exif_bytes, 0, "", 0, metadata.left_out);
  const std::string_view xmp(reinterpret_cast<const char*>(metadata.xmp.data()),
                             metadata.xmp.size());
  bound_block(metadata.xmp, "XMP", bounds.xmp_bytes,
              xmp.size() > bounds.xmp_bytes ? 0 : xmp_property_count(xmp), "properties",
              bounds.xmp_properties, metadata.left_out);
  bound_block(metadata.iptc, "IPTC", bounds.iptc_bytes,
              metadata.iptc.size() > bounds.iptc_bytes ? 0 : iptc_dataset_count(metadata.iptc),
              "datasets", bounds.iptc_datasets, metadata.left_out);
}

std::string byte_size(std::uint64_t bytes) {
  char text[32];
  if (bytes >= kMegabyte) {
    const double megabytes = static_cast<double>(bytes) / static_cast<double>(kMegabyte);
    std::snprintf(text, sizeof text, bytes % kMegabyte == 0 ? "%.0f MB" : "%.1f MB", megabytes);
  } else if (bytes >= kKilobyte) {
    const double kilobytes = static_cast<double>(bytes) / static_cast<double>(kKilobyte);
    std::snprintf(text, sizeof text, bytes % kKilobyte == 0 ? "%.0f KB" : "%.1f KB", kilobytes);
  } else {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return text;
}

std::string too_large(std::string_view what, std::uint64_t bytes, std::uint64_t bound) {
  return "its " + std::string(what) + " (" + byte_size(bytes) + ") is larger than " +
         byte_size(bound) + ": left out";
}

std::string left_out_warning(const std::vector<std::string>& left_out) {
  std::string line;
  for (const std::string& clause : left_out) {
    line += (line.empty() ? "" : "; ") + clause;
  }
  return line;
}

}  // namespace brelmo::sim
