/*
 * Reads one PNG chunk: a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next
 * chunk starts 12 + length bytes on.
 */
#include "sim/files/container/png_chunks.hpp"

namespace brelmo::sim {

Step<PngChunk> read_png_chunk(Bytes file, std::size_t at) {
  const std::optional<std::uint32_t> length = big_endian_32(file, at);
  if (!length || file.size() - at < 8) {
    return {.end = WalkEnd::overrun};
  }
  PngChunk chunk{.at = at,
                 .length = *length,
                 .type = as_text(file.subspan(at + 4, 4)),
                 .data = present(file, at + 8, *length),
                 .crc = std::nullopt};
  // The CRC is read only when all the data is there and the length is in range; without a CRC the
  // chunk is not whole and ends the walk.
  if (chunk.data.size() == *length && *length <= kMostPngChunkLength) {
    chunk.crc = big_endian_32(file, at + 8 + *length);
  }
  const WalkEnd end = !chunk.whole()         ? WalkEnd::overrun
                      : chunk.type == "IEND" ? WalkEnd::end_mark
                                             : WalkEnd::walking;
  return {.item = chunk, .next = chunk.end(), .end = end};
}

}  // namespace brelmo::sim
