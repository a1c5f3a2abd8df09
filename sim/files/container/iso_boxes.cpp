/*
 * Reads one box header at a time and gives the walk the offset of the next box.
 */
#include "sim/files/container/iso_boxes.hpp"

namespace brelmo::sim {

Step<IsoBox> read_iso_box(Bytes bytes, std::size_t at) {
  const std::optional<std::uint32_t> size = big_endian_32(bytes, at);
  if (!size || bytes.size() - at < 8) {
    return {.end = WalkEnd::overrun};
  }
  IsoBox box{.at = at, .type = as_text(bytes.subspan(at + 4, 4)), .size = *size};
  // A size of 1 puts a 64-bit size after the type and makes the header 16 bytes; a size of 0 makes
  // the box take the rest of the bytes.
  if (*size == 1) {
    const std::optional<std::uint64_t> large = number_at(bytes, at + 8, 8, ByteOrder::big);
    if (!large) {
      return {.end = WalkEnd::overrun};
    }
    box.size = *large;
    box.header = 16;
  } else if (*size == 0) {
    box.size = bytes.size() - at;
  }
  if (box.size < box.header) {
    return {.end = WalkEnd::malformed};
  }
  box.content = present(bytes, at + box.header, box.size - box.header);
  // A box whose content was clamped short is still returned, but it ends the walk.
  if (!box.whole()) {
    return {.item = box, .end = WalkEnd::overrun};
  }
  return {.item = box, .next = at + static_cast<std::size_t>(box.size)};
}

}  // namespace brelmo::sim
