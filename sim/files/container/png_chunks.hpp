// The chunks of a PNG file, in file order, from the one after the
// signature to IEND (bytes after it are not the picture's).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/files/container/bytes.hpp"
#include "sim/files/container/walk.hpp"

namespace brelmo::sim {

// A chunk's length above this is damage, whatever follows (libpng refuses
// it before reading on).
constexpr std::uint32_t kMostPngChunkLength = 0x7FFF'FFFF;

struct PngChunk {
  std::size_t at = 0;        // its length field, from the start of the file
  std::uint32_t length = 0;  // as its header claims
  std::string_view type;
  Bytes data;                        // what is there of its data: all of it when whole
  std::optional<std::uint32_t> crc;  // none when cut short

  bool whole() const { return data.size() == length && crc.has_value(); }
  // Where the next chunk starts, when this one is whole.
  std::size_t end() const { return at + 12 + length; }
};

// A chunk cut short, or claiming more than kMostPngChunkLength, is the
// last; so is IEND. The signature itself is not looked at.
Step<PngChunk> read_png_chunk(Bytes file, std::size_t at);
using PngChunks = Walk<PngChunk, 8, read_png_chunk>;

}  // namespace brelmo::sim
