// What a file holds where libvips 8.14's loader does not look, found by
// this program's own walk of the container and added to what libvips read:
// a JPEG XL file's EXIF and XMP boxes; a PNG file's late `eXIf` chunk, its
// "Raw profile" text chunks and its pHYs resolution (which libvips
// replaces with the EXIF block's).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/files/metadata/metadata_limits.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

struct FoundBlocks {
  std::vector<std::uint8_t> exif;  // "Exif\0\0" and a TIFF header, as libvips keeps it
  std::vector<std::uint8_t> xmp;   // an XMP packet
  std::vector<std::uint8_t> iptc;  // IPTC datasets, or Photoshop resources holding them
  // What was found and left out, each a clause of the warning line.
  std::vector<std::string> left_out;
};

// `loader` is libvips' ("jxlload_source", "pngload"...); `file` the bytes
// it loaded. A block libvips has read already is kept as it read it; what
// is left out is added to metadata.left_out. Nothing for other loaders.
void add_found_blocks(Picture::Metadata& metadata, std::string_view loader,
                      std::span<const std::uint8_t> file, const MetadataBounds& bounds);

}  // namespace brelmo::sim
