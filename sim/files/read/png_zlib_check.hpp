// A PNG's picture data checked against its zlib checksum (Adler-32).
// libpng stops inflating once the last row is decoded and libvips never
// reads past it, so a wrong checksum would go unnoticed while a wrong chunk
// CRC is refused: the data is inflated once more here, nothing kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brelmo::sim {

// What is damaged in the zlib stream of the PNG's IDAT chunks, said for a
// person ("its picture data fails its zlib checksum"); empty when the
// stream is sound, cut short (the decoder tells that), holds more than its
// rows, or the file is no PNG. Inflates at most the rows its header gives.
std::string png_zlib_damage(std::span<const std::uint8_t> file);

}  // namespace brelmo::sim
