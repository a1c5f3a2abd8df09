// Mixing of a toned sample with the input sample through an alpha weight:
// 255 keeps the toned value, 0 the input value.
#pragma once

#include <cstdint>

namespace brelmo {

constexpr std::uint8_t mix_pixel(std::uint8_t toned, std::uint8_t input, std::uint8_t alpha) {
  const std::int32_t numerator = toned * alpha + input * (255 - alpha);
  return static_cast<std::uint8_t>(numerator / 255);
}

static_assert(mix_pixel(200, 100, 128) == 150);

}  // namespace brelmo
