#include "sim/files/metadata/block_kind.hpp"

#include <optional>

#include "sim/files/base/shown_number.hpp"
#include "sim/files/container/bytes.hpp"
#include "sim/files/metadata/exiv2_support.hpp"

namespace brelmo::sim {

namespace {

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
constexpr std::uint8_t kIptcMarker = 0x1C;

std::uint64_t xmp_properties(std::span<const std::uint8_t> packet) {
  return xmp_property_count(as_text(packet));
}

}  // namespace

const std::array<BlockKindRow, kBlockKinds>& block_kinds() {
  static constexpr std::array<BlockKindRow, kBlockKinds> kRows = {{
      {BlockKind::exif, "EXIF", kExifBytes, "", 0, nullptr},
      {BlockKind::xmp, "XMP", kXmpBytes, "properties", kXmpProperties, xmp_properties},
      {BlockKind::iptc, "IPTC", kIptcBytes, "datasets", kIptcDatasets, iptc_dataset_count},
      {BlockKind::profile, "colour profile", kIccBytes, "", 0, nullptr},
      {BlockKind::text, "text", kTextBytes, "", 0, nullptr},
  }};
  return kRows;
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
  const std::optional<std::string_view> datasets = iptc_datasets(as_text(block));
  if (!datasets) {
    return 0;
  }
  block = as_bytes(*datasets);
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

}  // namespace brelmo::sim
