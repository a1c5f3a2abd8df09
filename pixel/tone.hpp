// The warm brown tone of one pixel: the mean grey becomes blue, raised by
// 1.26 it becomes red and by 1.12 green, both limited to 255.
//
// This is the reference: the row kernels must match it sample for sample.
// The products are single double multiplies, rounded half to even; the build
// forbids contraction into fused multiply-adds, which would keep the excess
// of the exact product and turn 94.5 into 95.
#pragma once

#include <cstdint>

#include "pixel/rounding.hpp"

namespace brelmo {

struct Toned {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;

  friend constexpr bool operator==(const Toned&, const Toned&) = default;
};

inline constexpr double kRedFactor = 1.26;    // 0x3FF428F5C28F5C29
inline constexpr double kGreenFactor = 1.12;  // 0x3FF1EB851EB851EC

namespace detail {
constexpr std::uint8_t raise_grey(std::int32_t grey, double factor) {
  const double product = static_cast<double>(grey) * factor;
  const std::int32_t rounded = *round_half_even_to_int32(product);
  return static_cast<std::uint8_t>(rounded > 255 ? 255 : rounded);
}
}  // namespace detail

constexpr Toned tone_pixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::int32_t grey = (red + green + blue) / 3;
  return {detail::raise_grey(grey, kRedFactor), detail::raise_grey(grey, kGreenFactor),
          static_cast<std::uint8_t>(grey)};
}

static_assert(tone_pixel(75, 75, 75) == Toned{94, 84, 75});
static_assert(tone_pixel(255, 0, 0) == Toned{107, 95, 85});

}  // namespace brelmo
