// Rounding of a double to a 32-bit integer, to the nearest whole number with
// an exact half going to the even neighbour.
//
// Written with a truncating conversion and exact comparisons instead of
// std::nearbyint: the result must not depend on the floating-point rounding
// mode, and some C libraries route nearbyint through the x87 unit.
#pragma once

#include <cstdint>
#include <optional>

namespace brelmo {

// nullopt when `value` is not finite or its rounded value lies outside the
// 32-bit signed range.
constexpr std::optional<std::int32_t> round_half_even_to_int32(double value) {
  // Exactly the values that round into the range; NaN fails both tests.
  if (!(value >= -2147483648.5 && value < 2147483647.5)) {
    return std::nullopt;
  }
  auto whole = static_cast<std::int64_t>(value);               // toward zero
  const double fraction = value - static_cast<double>(whole);  // exact
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) {
    ++whole;
  } else if (fraction < -0.5 || (fraction == -0.5 && (whole & 1) != 0)) {
    --whole;
  }
  return static_cast<std::int32_t>(whole);
}

}  // namespace brelmo
