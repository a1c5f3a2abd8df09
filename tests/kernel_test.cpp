// Every row kernel the processor runs, compared sample for sample with
// tone_pixel and mix_pixel, and the integer facts the vector code rests on,
// each checked over its whole input range.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pixel/kernels.hpp"
#include "pixel/mix.hpp"
#include "pixel/tone.hpp"
#include "tests/reference.hpp"

namespace brelmo {

// Test names show the kernel's name, not the bytes of its pointers.
void PrintTo(const RowKernels& kernels, std::ostream* out) { *out << kernels.name; }

namespace {

std::uint16_t mulhi(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint16_t>(((a & 0xFFFF) * (b & 0xFFFF)) >> 16);
}

TEST(VectorArithmetic, EveryToneStepIsExactOverItsRange) {
  for (std::uint32_t sum = 0; sum <= 765; ++sum) {
    ASSERT_EQ(mulhi(sum, 21846), sum / 3) << sum;
  }
  for (std::uint32_t grey = 0; grey < 256; ++grey) {
    const auto g = static_cast<std::uint8_t>(grey);
    const Toned toned = tone_pixel(g, g, g);
    const std::uint32_t red = (grey * 126 + 50) / 100 - (grey == 75 || grey == 175 ? 1 : 0);
    const std::uint32_t green = (grey * 112 + 50) / 100;
    // mulhi and average with 0: (x + 1) >> 1
    ASSERT_EQ((mulhi(4 * grey, 41288) + 1) >> 1, (grey * 126 + 50) / 100) << grey;
    ASSERT_EQ((mulhi(4 * grey, 36701) + 1) >> 1, green) << grey;
    // mulhrs: (a * b + 2^14) >> 15
    ASSERT_EQ((2 * grey * 20644 + (1U << 14)) >> 15, (grey * 126 + 50) / 100) << grey;
    ASSERT_EQ((2 * grey * 18350 + (1U << 14)) >> 15, green) << grey;
    ASSERT_EQ(std::min<std::uint32_t>(red, 255), toned.red) << grey;
    ASSERT_EQ(std::min<std::uint32_t>(green, 255), toned.green) << grey;
  }
}

// mix_pixel is the exact quotient, floored, for every weight and every pair
// of samples (0 keeps the input, 255 the toned value), and so are the two
// forms the vector kernels compute it in.
TEST(MixArithmetic, EveryWeightAndEveryPairOfSamples) {
  std::uint32_t faults = 0;
  for (std::uint32_t t = 0; t < 256; ++t) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      for (std::uint32_t a = 0; a < 256; ++a) {
        const std::uint32_t numerator = t * a + v * (255 - a);
        const std::uint32_t mixed =
            mix_pixel(static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(v),
                      static_cast<std::uint8_t>(a));
        faults += (mixed == numerator / 255 && (a != 0 || mixed == v) && (a != 255 || mixed == t))
                      ? 0
                      : 1;
        // Widened: mulhi by 0x8081, then >> 7.
        faults += (mulhi(numerator, 0x8081) >> 7) == mixed ? 0 : 1;
        // The paired byte multiply: unsigned (a, 255 - a) by signed (t - 128,
        // v - 128), within the 16-bit signed range, then / 255 by 257.
        const auto paired =
            static_cast<std::int32_t>(a) * (static_cast<std::int32_t>(t) - 128) +
            static_cast<std::int32_t>(255 - a) * (static_cast<std::int32_t>(v) - 128);
        faults += (paired >= -32768 && paired <= 32767 &&
                   ((static_cast<std::uint32_t>(paired + 32641) * 257) >> 16) == mixed)
                      ? 0
                      : 1;
      }
    }
  }
  EXPECT_EQ(faults, 0U);
}

class Kernels : public ::testing::TestWithParam<RowKernels> {};

// One row of 2^24 pixels: pixel i holds r = i >> 16, g = i >> 8, b = i.
TEST_P(Kernels, ToneEveryColour) {
  constexpr std::size_t kCount = std::size_t{1} << 24;
  std::vector<std::uint8_t> red(kCount), green(kCount), blue(kCount), alpha(kCount);
  for (const bool mixing : {false, true}) {
    for (std::size_t i = 0; i < kCount; ++i) {
      red[i] = static_cast<std::uint8_t>(i >> 16);
      green[i] = static_cast<std::uint8_t>(i >> 8);
      blue[i] = static_cast<std::uint8_t>(i);
      alpha[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 24);
    }
    if (mixing) {
      GetParam().tone_mix(red.data(), green.data(), blue.data(), alpha.data(), kCount);
    } else {
      GetParam().tone(red.data(), green.data(), blue.data(), kCount);
    }
    std::size_t faults = 0;
    std::size_t first_fault = kCount;
    for (std::size_t i = 0; i < kCount; ++i) {
      const auto r = static_cast<std::uint8_t>(i >> 16);
      const auto g = static_cast<std::uint8_t>(i >> 8);
      const auto b = static_cast<std::uint8_t>(i);
      if (!(Toned{red[i], green[i], blue[i]} ==
            testing::reference_pixel(r, g, b, alpha[i], mixing))) {
        first_fault = std::min(first_fault, i);
        ++faults;
      }
    }
    EXPECT_EQ(faults, 0U) << (mixing ? "mixing" : "toning") << ", first at pixel " << first_fault;
  }
}

// Rows of every width up to a few vectors, at every alignment, with random
// samples and weights; the bytes around the row must stay untouched.
TEST_P(Kernels, RowsOfEveryWidthAndAlignment) {
  std::mt19937 random(5);
  constexpr std::size_t kGuard = 40;
  for (std::size_t width = 0; width <= 200; ++width) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      std::vector<std::uint8_t> planes[4];
      for (auto& plane : planes) {
        plane.resize(width + 2 * kGuard);
        for (auto& sample : plane) {
          sample = static_cast<std::uint8_t>(random());
        }
      }
      const std::vector<std::uint8_t> before[3] = {planes[0], planes[1], planes[2]};
      const bool mixing = (width + offset) % 2 == 1;
      std::uint8_t* row[3] = {planes[0].data() + kGuard + offset,
                              planes[1].data() + kGuard + offset,
                              planes[2].data() + kGuard + offset};
      if (mixing) {
        GetParam().tone_mix(row[0], row[1], row[2], planes[3].data() + kGuard + offset, width);
      } else {
        GetParam().tone(row[0], row[1], row[2], width);
      }
      for (std::size_t i = 0; i < planes[0].size(); ++i) {
        const bool inside = i >= kGuard + offset && i < kGuard + offset + width;
        Toned expected{before[0][i], before[1][i], before[2][i]};
        if (inside) {
          expected = testing::reference_pixel(before[0][i], before[1][i], before[2][i],
                                              planes[3][i], mixing);
        }
        ASSERT_EQ((Toned{planes[0][i], planes[1][i], planes[2][i]}), expected)
            << "width " << width << ", offset " << offset << ", byte " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runnable, Kernels, ::testing::ValuesIn(runnable_kernels()),
                         [](const ::testing::TestParamInfo<RowKernels>& kernel) {
                           return std::string(kernel.param.name);
                         });

}  // namespace
}  // namespace brelmo
