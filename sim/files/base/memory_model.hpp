// How much memory toning a picture takes, and how much is free: what the
// reader weighs a picture against, and what the batch shares among its
// workers. One model for both.
#pragma once

#include <cstdint>

namespace brelmo::sim {

// What toning a picture takes: its four planes and the filter's copy of
// the alpha plane are 5 bytes a pixel, and the codecs' buffers bring the
// peak to about 5.5 (measured at 100 megapixels): 6 covers it.
constexpr std::uint64_t kBytesPerPixel = 6;
// The program itself, libvips' threads and their buffers.
constexpr std::uint64_t kProgramBytes = std::uint64_t{64} << 20;

// A picture of columns x rows whose metadata takes `metadata_bytes` to parse.
constexpr std::uint64_t picture_need(std::uint64_t columns, std::uint64_t rows,
                                     std::uint64_t metadata_bytes) {
  return columns * rows * kBytesPerPixel + metadata_bytes + kProgramBytes;
}

// Memory the kernel can give without swapping (MemAvailable).
std::uint64_t memory_available();

}  // namespace brelmo::sim
