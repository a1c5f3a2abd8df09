#include "sim/files/container/iso_boxes.hpp"

namespace brelmo::sim {

std::optional<IsoBox> IsoBoxes::next() {
  if (end_ != WalkEnd::walking) {
    return std::nullopt;
  }
  if (at_ >= bytes_.size()) {
    end_ = WalkEnd::end_of_data;
    return std::nullopt;
  }
  const std::optional<std::uint32_t> size = big_endian_32(bytes_, at_);
  if (!size || bytes_.size() - at_ < 8) {
    end_ = WalkEnd::overrun;
    return std::nullopt;
  }
  IsoBox box{.at = at_, .type = as_text(bytes_.subspan(at_ + 4, 4)), .size = *size};
  if (*size == 1) {
    const std::optional<std::uint64_t> large = number_at(bytes_, at_ + 8, 8, ByteOrder::big);
    if (!large) {
      end_ = WalkEnd::overrun;
      return std::nullopt;
    }
    box.size = *large;
    box.header = 16;
  } else if (*size == 0) {
    box.size = bytes_.size() - at_;
  }
  if (box.size < box.header) {
    end_ = WalkEnd::malformed;
    return std::nullopt;
  }
  box.content = present(bytes_, at_ + box.header, box.size - box.header);
  if (!box.whole()) {
    end_ = WalkEnd::overrun;
  } else {
    at_ += static_cast<std::size_t>(box.size);
  }
  return box;
}

}  // namespace brelmo::sim
