#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "pixel/mix.hpp"
#include "pixel/rounding.hpp"
#include "pixel/tone.hpp"

namespace brelmo {
namespace {

// The tone of a grey, worked out in integers only: the exact product of the
// grey and the factor's 53-bit significand, rounded to 53 significant bits
// (the double product), then to a whole number, both half to even.
std::int32_t tone_in_integers(std::uint64_t grey, double factor) {
  const auto bits = std::bit_cast<std::uint64_t>(factor);
  const std::uint64_t significand = (bits & ((1ULL << 52) - 1)) | (1ULL << 52);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;  // value = sig * 2^exp
  auto round_shift = [](std::uint64_t value, int shift) {
    if (shift <= 0) {
      return value;
    }
    const std::uint64_t quotient = value >> shift;
    const std::uint64_t remainder = value & ((1ULL << shift) - 1);
    const std::uint64_t half = 1ULL << (shift - 1);
    return quotient + ((remainder > half || (remainder == half && (quotient & 1))) ? 1 : 0);
  };
  const std::uint64_t exact = grey * significand;
  const int excess = static_cast<int>(std::bit_width(exact)) - 53;
  const std::uint64_t product = excess > 0 ? round_shift(exact, excess) << excess : exact;
  const auto whole = static_cast<std::int32_t>(round_shift(product, -exponent));
  return whole > 255 ? 255 : whole;
}

TEST(TonePixel, KnownPixels) {
  struct Case {
    std::uint8_t r, g, b;
    Toned expected;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0}},
      {255, 255, 255, {255, 255, 255}},
      {255, 0, 0, {107, 95, 85}},
      {1, 1, 0, {0, 0, 0}},
      {75, 75, 75, {94, 84, 75}},
      {25, 25, 25, {32, 28, 25}},
      {128, 128, 128, {161, 143, 128}},
      {200, 150, 100, {189, 168, 150}},
      {10, 20, 30, {25, 22, 20}},
      {125, 125, 125, {158, 140, 125}},
      {175, 175, 175, {220, 196, 175}},
      {202, 202, 202, {255, 226, 202}},
      {228, 228, 228, {255, 255, 228}},
      {229, 229, 229, {255, 255, 229}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tone_pixel(c.r, c.g, c.b), c.expected)
        << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
  }
}

// Runs at run time on purpose: a build that contracted the product into a
// fused multiply-add, or kept it in a wider register, fails at greys 75 and
// 175.
TEST(TonePixel, EveryPixelMatchesTheIntegerModel) {
  std::vector<Toned> by_grey;
  for (std::uint64_t grey = 0; grey < 256; ++grey) {
    by_grey.push_back({static_cast<std::uint8_t>(tone_in_integers(grey, kRedFactor)),
                       static_cast<std::uint8_t>(tone_in_integers(grey, kGreenFactor)),
                       static_cast<std::uint8_t>(grey)});
  }
  std::uint32_t mismatches = 0;
  for (std::uint32_t rgb = 0; rgb < (1U << 24); ++rgb) {
    const auto r = static_cast<std::uint8_t>(rgb >> 16);
    const auto g = static_cast<std::uint8_t>(rgb >> 8);
    const auto b = static_cast<std::uint8_t>(rgb);
    mismatches += tone_pixel(r, g, b) == by_grey[(r + g + b) / 3] ? 0 : 1;
  }
  EXPECT_EQ(mismatches, 0U);
}

// Every weight and every pair of samples: kernel_test.cpp, with the vector
// forms of the same quotient.
TEST(MixPixel, KnownValues) {
  EXPECT_EQ(mix_pixel(255, 0, 1), 1);
  EXPECT_EQ(mix_pixel(0, 255, 1), 254);
  EXPECT_EQ(mix_pixel(255, 0, 254), 254);
  EXPECT_EQ(mix_pixel(200, 100, 128), 150);
  const Toned toned = tone_pixel(255, 0, 0);
  EXPECT_EQ(mix_pixel(toned.red, 255, 128), 180);
  EXPECT_EQ(mix_pixel(toned.green, 0, 128), 47);
  EXPECT_EQ(mix_pixel(toned.blue, 0, 128), 42);
}

TEST(Rounding, HalfToEvenWithinThe32BitRange) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {0.0, 0},
      {1.5, 2},
      {2.5, 2},
      {20.5, 20},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {0.49999999999999994, 0},
      {94.5, 94},
      {2147483646.0, 2147483646},
      {2147483647.49, 2147483647},
      {2147483647.5, std::nullopt},
      {-2147483648.5, -2147483647 - 1},
      {-2147483648.51, std::nullopt},
      {-2147483649.0, std::nullopt},
      {1e300, std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_half_even_to_int32(c.value), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace brelmo
