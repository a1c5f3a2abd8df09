// The XMP packet of a HEIF or AVIF file, which libvips 8.14's loader does
// not read (it reads the EXIF block).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brelmo::sim {

// The primary picture's XMP packet, read with libheif from the file at
// path, or from `file` (the file's bytes) when no path is given; empty
// when it has none, the file cannot be parsed, or the packet is larger
// than any photo's.
std::vector<std::uint8_t> heif_xmp(const std::string& path, std::span<const std::uint8_t> file);

}  // namespace brelmo::sim
