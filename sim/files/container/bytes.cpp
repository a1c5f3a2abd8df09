/*
 * Reads unsigned numbers of one to eight bytes in either byte order, and writes a 32-bit number
 * most significant byte first.
 */
#include "sim/files/container/bytes.hpp"

namespace brelmo::sim {

std::optional<std::uint64_t> number_at(Bytes bytes, std::size_t at, std::size_t width,
                                       ByteOrder order) {
  // width is compared with what lies past at, so at + width is never computed and cannot overflow.
  if (width == 0 || width > 8 || at > bytes.size() || width > bytes.size() - at) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // Bytes 12 34 read little-endian take 34 first, then 12, giving 0x3412.
    const std::size_t from = order == ByteOrder::big ? at + i : at + width - 1 - i;
    value = (value << 8) | bytes[from];
  }
  return value;
}

std::array<std::uint8_t, 4> big_endian_bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace brelmo::sim
