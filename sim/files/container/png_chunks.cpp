#include "sim/files/container/png_chunks.hpp"

namespace brelmo::sim {

std::optional<PngChunk> PngChunks::next() {
  if (end_ != WalkEnd::walking) {
    return std::nullopt;
  }
  if (at_ >= file_.size()) {
    end_ = WalkEnd::end_of_data;
    return std::nullopt;
  }
  const std::optional<std::uint32_t> length = big_endian_32(file_, at_);
  if (!length || file_.size() - at_ < 8) {
    end_ = WalkEnd::overrun;
    return std::nullopt;
  }
  PngChunk chunk{.at = at_,
                 .length = *length,
                 .type = as_text(file_.subspan(at_ + 4, 4)),
                 .data = present(file_, at_ + 8, *length),
                 .crc = std::nullopt};
  if (chunk.data.size() == *length && *length <= kMostPngChunkLength) {
    chunk.crc = big_endian_32(file_, at_ + 8 + *length);
  }
  if (!chunk.whole()) {
    end_ = WalkEnd::overrun;
  } else if (chunk.type == "IEND") {
    end_ = WalkEnd::end_mark;
  } else {
    at_ = chunk.end();
  }
  return chunk;
}

}  // namespace brelmo::sim
