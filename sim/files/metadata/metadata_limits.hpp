// Bounds on what a file's metadata may cost, and the cheap measures they
// are checked with before Exiv2, libexif or lcms parse a block: its size,
// a count of its XMP properties or IPTC datasets. Nothing here parses a
// block; a block beyond its bound is left out, and the picture still read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/files/base/read_limits.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

struct MetadataBounds {
  std::uint64_t xmp_bytes = 0;
  std::uint64_t xmp_properties = 0;
  std::uint64_t iptc_bytes = 0;
  std::uint64_t iptc_datasets = 0;
  std::uint64_t exif_bytes = 0;
  std::uint64_t icc_bytes = 0;
  std::uint64_t text_bytes = 0;  // any other text a PNG carries (comments)
  std::uint64_t tiff_pages = 0;  // beyond this, only the first page is looked at
  // All the blocks kept, together: one block of each kind at its bound.
  // Blocks beyond it are left out, however many each within its own bound.
  std::uint64_t total_bytes = 0;
};

// The defaults, or every size `limits.max_metadata` and every count a
// hundredth of it when that is given.
MetadataBounds metadata_bounds(const ReadLimits& limits);

// An XMP packet's element starts and attribute values: at least as many
// as the properties Exiv2 would make of it, found without parsing it.
std::uint64_t xmp_property_count(std::string_view packet);

// IPTC datasets, counted by stepping over their 5-byte headers (the tag
// marker 0x1C, record, dataset, length; a long length follows when its
// top bit is set). A Photoshop resource block is looked into for its IPTC
// records first. Stops where the data stops looking like datasets.
std::uint64_t iptc_dataset_count(std::span<const std::uint8_t> block);

// Clears each of the EXIF, XMP and IPTC blocks that is beyond its bounds,
// before Exiv2 parses it, adding to metadata.left_out what was left out.
void bound_blocks(Picture::Metadata& metadata, const MetadataBounds& bounds);

// "47.2 MB", "256 KB", "1 MB": for the warning line.
std::string byte_size(std::uint64_t bytes);

// The clause of the warning line for a block that is too large:
// "its XMP (47.2 MB) is larger than 1 MB: left out".
std::string too_large(std::string_view what, std::uint64_t bytes, std::uint64_t bound);

// One warning line from what was left out; empty when nothing was.
std::string left_out_warning(const std::vector<std::string>& left_out);

}  // namespace brelmo::sim
