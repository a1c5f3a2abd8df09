/*
 * Reads one RIFF chunk, its type and then its little-endian length, and points past its data and
 * its pad byte.
 */
#include "sim/files/container/riff_chunks.hpp"

namespace brelmo::sim {

Step<RiffChunk> read_riff_chunk(Bytes file, std::size_t at) {
  const std::optional<std::uint32_t> length = little_endian_32(file, at + 4);
  if (!length) {
    return {.end = WalkEnd::overrun};
  }
  RiffChunk chunk{.at = at,
                  .type = as_text(file.subspan(at, 4)),
                  .length = *length,
                  .data = present(file, at + 8, *length)};
  // An odd length adds the pad byte: a length of 5 puts the next chunk 14 bytes on.
  return {.item = chunk,
          .next = at + 8 + std::size_t{*length} + (*length & 1U),
          .end = chunk.whole() ? WalkEnd::walking : WalkEnd::overrun};
}

std::optional<std::uint32_t> riff_size(Bytes file) { return little_endian_32(file, 4); }

}  // namespace brelmo::sim
