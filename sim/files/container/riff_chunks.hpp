// The chunks of a RIFF file (WebP), in file order, after its 12-byte
// header. A chunk's data is padded to an even size; a pad byte missing at
// the very end is no loss.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/files/container/bytes.hpp"
#include "sim/files/container/walk.hpp"

namespace brelmo::sim {

struct RiffChunk {
  std::size_t at = 0;  // its type, from the start of the file
  std::string_view type;
  std::uint32_t length = 0;  // as its header claims, without the pad byte
  Bytes data;                // what is there of its data

  bool whole() const { return data.size() == length; }
};

// After the 12-byte header. A chunk cut short is the last.
Step<RiffChunk> read_riff_chunk(Bytes file, std::size_t at);
using RiffChunks = Walk<RiffChunk, 12, read_riff_chunk>;

// The size the RIFF header states for what follows its first 8 bytes.
std::optional<std::uint32_t> riff_size(Bytes file);

}  // namespace brelmo::sim
