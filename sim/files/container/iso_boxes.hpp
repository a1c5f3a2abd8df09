// The boxes of an ISO base media file (HEIF, AVIF) or of a JPEG XL
// container, in file order, or those inside one box's content. A box's
// size counts its header; a size of 1 means a 64-bit size follows the
// type, a size of 0 that the box runs to the end of the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/files/container/bytes.hpp"
#include "sim/files/container/walk.hpp"

namespace brelmo::sim {

struct IsoBox {
  std::size_t at = 0;  // its size field, from the start of the bytes walked
  std::string_view type;
  std::uint64_t size = 0;  // the whole box, header included, as claimed
  std::size_t header = 8;  // 8, or 16 with a 64-bit size
  Bytes content;           // what is there of its content

  bool whole() const { return header + content.size() == size; }
};

// From the start of the bytes walked. A box cut short is the last; a size
// smaller than its header ends the walk as malformed.
Step<IsoBox> read_iso_box(Bytes bytes, std::size_t at);
using IsoBoxes = Walk<IsoBox, 0, read_iso_box>;

}  // namespace brelmo::sim
