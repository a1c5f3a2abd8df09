// A PNG's picture data checked against its chunks' CRCs and its zlib
// checksum (Adler-32). libpng stops inflating once the last row is decoded
// and libvips may never read past it, so a wrong checksum at the end of the
// data would go unnoticed, or be noticed only at times: the data is checked
// and inflated once more here, nothing kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brelmo::sim {

// What is damaged in the PNG's IDAT chunks or their zlib stream, said for a
// person ("its picture data fails its zlib checksum"); empty when the
// stream is sound, cut short (the decoder tells that), holds more than its
// rows, or the file is no PNG. Inflates at most the rows its header gives.
std::string png_zlib_damage(std::span<const std::uint8_t> file);

}  // namespace brelmo::sim
