/*
 * Builds the shared vector kernels for 16-byte SSE2 vectors. Sse2 supplies the operations that
 * simd::row and simd::block call, and sse2_kernels returns the two row functions that result. With
 * no paired byte multiply, mixing widens every sample to 16 bits and corrects the red halves
 * there, while plain toning corrects them on the packed bytes.
 */
#include <emmintrin.h>

#include "pixel/kernels.hpp"
#include "pixel/kernels_simd.hpp"

namespace brelmo {

namespace {

struct Sse2 {
  using Vec = __m128i;
  static constexpr std::size_t kLanes = 16;
  // False also makes block add r, g and b by widening each one.
  static constexpr bool kPairedMultiply = false;  // pmaddubsw is SSSE3

  static Vec load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const Vec*>(p));
  }
  static void store(std::uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
  static Vec widen(Vec bytes, int half) {
    return half == 0 ? _mm_unpacklo_epi8(bytes, _mm_setzero_si128())
                     : _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
  }
  static Vec narrow(Vec low, Vec high) { return _mm_packus_epi16(low, high); }
  // A value above 32767, such as 41288, keeps its bit pattern, and mulhi16 reads that pattern as
  // unsigned.
  static Vec set16(int value) { return _mm_set1_epi16(static_cast<short>(value)); }
  static Vec set8(int value) { return _mm_set1_epi8(static_cast<char>(value)); }
  static Vec add8(Vec a, Vec b) { return _mm_add_epi8(a, b); }
  static Vec cmpeq8(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  // Only plain toning uses this; mixing corrects red through cmpeq16 instead.
  static Vec decrement_where8(Vec x, Vec key, int first, int second) {
    return add8(x, or_(cmpeq8(key, set8(first)), cmpeq8(key, set8(second))));  // -1 where equal
  }
  static Vec or_(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Vec mullo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
  static Vec mulhi16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
  static Vec cmpeq16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
  // This is a signed minimum, which is enough because raised values stay far below 32768.
  static Vec min16(Vec a, Vec b) { return _mm_min_epi16(a, b); }
  static Vec srl16(Vec a, int bits) { return _mm_srli_epi16(a, bits); }
  // Halves rounded up: (floor(4g * K / 2^16) + 1) / 2, the average with 0.
  static void raise_grey(Vec grey, Vec& red, Vec& green) {
    // At most 4 * 255 = 1020, so it fits in 16 bits. Grey 75 gives 300 * 41288 >> 16 = 189, then
    // (189 + 1) >> 1 = 95, and red_even16 later lowers that to 94.
    const Vec four = _mm_slli_epi16(grey, 2);
    red = _mm_avg_epu16(mulhi16(four, set16(41288)), _mm_setzero_si128());
    green = _mm_avg_epu16(mulhi16(four, set16(36701)), _mm_setzero_si128());
  }
};

void tone_row_sse2(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue, std::size_t width) {
  simd::row<Sse2, false>(red, green, blue, nullptr, width);
}

void tone_mix_row_sse2(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                       const std::uint8_t* alpha, std::size_t width) {
  simd::row<Sse2, true>(red, green, blue, alpha, width);
}

}  // namespace

RowKernels sse2_kernels() { return {"sse2", tone_row_sse2, tone_mix_row_sse2}; }

}  // namespace brelmo
