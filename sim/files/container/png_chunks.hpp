// The chunks of a PNG file, in file order, from the one after the
// signature to IEND (bytes after it are not the picture's).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/files/container/bytes.hpp"
#include "sim/files/container/walk_end.hpp"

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

class PngChunks {
 public:
  // `file` from its signature on (the signature itself is not looked at).
  explicit PngChunks(Bytes file) : file_(file) {}

  // The next chunk; none once the walk has ended. A chunk that is cut
  // short, or claims more than kMostPngChunkLength, is the last.
  std::optional<PngChunk> next();
  WalkEnd end() const { return end_; }

 private:
  Bytes file_;
  std::size_t at_ = 8;
  WalkEnd end_ = WalkEnd::walking;
};

}  // namespace brelmo::sim
