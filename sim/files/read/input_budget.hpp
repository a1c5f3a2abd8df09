// How many bytes an input may hold: what no picture of the allowed size,
// with the metadata the bounds allow, can need. Decided from the first
// bytes where they tell the picture's size, so that a small picture
// followed by endless bytes down a pipe is refused after a few MB.
#pragma once

#include <cstdint>
#include <span>

#include "sim/files/base/read_limits.hpp"

namespace brelmo::sim {

struct InputBudget {
  std::uint64_t bytes = 0;
  // The picture's size was found in the bytes so far: the budget is final.
  bool from_header = false;
};

// The budget for an input whose first bytes are `first` (as many as have
// arrived), the bytes of its metadata at most `metadata_bytes` in all.
// Without the picture's size (HEIF, AVIF, JPEG XL, a TIFF whose first page
// lies further on) the budget is that of the largest picture read.
InputBudget input_budget(std::span<const std::uint8_t> first, const ReadLimits& limits,
                         std::uint64_t metadata_bytes);

// The most pixels read: the limit given, or the default.
std::uint64_t most_pixels(const ReadLimits& limits);

}  // namespace brelmo::sim
