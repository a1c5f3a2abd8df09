#include "sim/files/container/riff_chunks.hpp"

namespace brelmo::sim {

std::optional<RiffChunk> RiffChunks::next() {
  if (end_ != WalkEnd::walking) {
    return std::nullopt;
  }
  if (at_ >= file_.size()) {
    end_ = WalkEnd::end_of_data;
    return std::nullopt;
  }
  const std::optional<std::uint32_t> length = little_endian_32(file_, at_ + 4);
  if (!length) {
    end_ = WalkEnd::overrun;
    return std::nullopt;
  }
  RiffChunk chunk{.at = at_,
                  .type = as_text(file_.subspan(at_, 4)),
                  .length = *length,
                  .data = present(file_, at_ + 8, *length)};
  if (!chunk.whole()) {
    end_ = WalkEnd::overrun;
  } else {
    at_ += 8 + std::size_t{*length} + (*length & 1U);
  }
  return chunk;
}

std::optional<std::uint32_t> riff_size(Bytes file) { return little_endian_32(file, 4); }

}  // namespace brelmo::sim
