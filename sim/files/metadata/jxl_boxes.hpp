// The EXIF and XMP of a JPEG XL file, which libvips 8.14's loader does not
// read: its `Exif` and `xml ` boxes, Brotli-compressed in `brob` boxes or
// not, found by this program's own walk of the container's boxes.
#pragma once

#include <cstdint>
#include <span>

#include "sim/files/metadata/found_blocks.hpp"
#include "sim/files/metadata/metadata_limits.hpp"

namespace brelmo::sim {

// The first `Exif` and `xml ` boxes of `file`. A box is decompressed into
// memory only up to its bound (a few bytes of Brotli can claim gigabytes):
// beyond, it is left out and said so. Nothing for a bare codestream, or
// for a file that is not JPEG XL.
FoundBlocks jxl_blocks(std::span<const std::uint8_t> file, const MetadataBounds& bounds);

}  // namespace brelmo::sim
