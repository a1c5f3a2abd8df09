// The XMP packet of a HEIF or AVIF file, which libvips 8.14's loader does
// not read (it reads the EXIF block).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brelmo::sim {

// The primary picture's XMP packet, read with libheif from `file` (the
// file's bytes); empty when it has none or the file cannot be parsed. A packet larger than
// `most` bytes (the XMP bound) is not read: its clause is added to
// `left_out`.
std::vector<std::uint8_t> heif_xmp(std::span<const std::uint8_t> file, std::uint64_t most,
                                   std::vector<std::string>& left_out);

}  // namespace brelmo::sim
