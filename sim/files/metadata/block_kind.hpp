// The kinds of metadata block a photo carries, each in one row: its name in
// messages, its default bound, and the cheap count of its items that is
// checked before a library parses it (Exiv2 makes a node for each XMP
// property, a datum for each IPTC dataset).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brelmo::sim {

enum class BlockKind : std::uint8_t { exif, xmp, iptc, profile, text };

// An EXIF block as libvips keeps it starts with this, then a TIFF header;
// IPTC in a JPEG's APP13 is Photoshop's resources after this.
inline constexpr std::string_view kExifHeader("Exif\0\0", 6);
inline constexpr std::string_view kPhotoshopHeader("Photoshop 3.0\0", 14);

struct BlockKindRow {
  BlockKind kind;
  std::string_view shown;       // "its XMP is larger than ..."
  std::uint64_t default_bytes;  // the bound without --max-metadata
  // What its items are called, and their default bound; empty and 0 for a
  // kind whose items are not counted.
  std::string_view items;
  std::uint64_t default_items;
  // Counts the items of a block within its byte bound; null when not counted.
  std::uint64_t (*count)(std::span<const std::uint8_t> block);
};

inline constexpr std::size_t kBlockKinds = 5;

// Every kind's row, in the order of BlockKind.
const std::array<BlockKindRow, kBlockKinds>& block_kinds();

inline const BlockKindRow& row_of(BlockKind kind) {
  return block_kinds()[static_cast<std::size_t>(kind)];
}

// An XMP packet's element starts and attribute values: at least as many
// as the properties Exiv2 would make of it, found without parsing it.
std::uint64_t xmp_property_count(std::string_view packet);

// IPTC datasets, counted by stepping over their 5-byte headers (the tag
// marker 0x1C, record, dataset, length; a long length follows when its
// top bit is set). A Photoshop resource block is looked into for its IPTC
// records first. Stops where the data stops looking like datasets.
std::uint64_t iptc_dataset_count(std::span<const std::uint8_t> block);

}  // namespace brelmo::sim
