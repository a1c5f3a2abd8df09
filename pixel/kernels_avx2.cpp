// Only the code after the target switch is built for AVX2: everything that
// other files share (the standard library) is included before it, so no
// AVX2 copy of a shared inline function can reach a processor without
// AVX2. Used only when the processor says it has AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixel/kernels.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "pixel/kernels_simd.hpp"  // its templates, instantiated here for AVX2

namespace brelmo {

namespace {

struct Avx2 {
  using Vec = __m256i;
  static constexpr std::size_t kLanes = 32;
  static constexpr bool kPairedMultiply = true;

  static Vec load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p));
  }
  static void store(std::uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<Vec*>(p), v); }
  // Unpacking and packing both work within 128-bit lanes, so the pair
  // gives the bytes back in their order.
  static Vec widen(Vec bytes, int half) {
    return half == 0 ? _mm256_unpacklo_epi8(bytes, _mm256_setzero_si256())
                     : _mm256_unpackhi_epi8(bytes, _mm256_setzero_si256());
  }
  static Vec narrow(Vec low, Vec high) { return _mm256_packus_epi16(low, high); }
  static Vec interleave8(Vec a, Vec b, int half) {
    return half == 0 ? _mm256_unpacklo_epi8(a, b) : _mm256_unpackhi_epi8(a, b);
  }
  static Vec maddubs(Vec unsigned_bytes, Vec signed_bytes) {
    return _mm256_maddubs_epi16(unsigned_bytes, signed_bytes);
  }
  static Vec xor_(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static Vec set16(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }
  static Vec set8(int value) { return _mm256_set1_epi8(static_cast<char>(value)); }
  static Vec add8(Vec a, Vec b) { return _mm256_add_epi8(a, b); }
  static Vec cmpeq8(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
  static Vec decrement_where8(Vec x, Vec key, int first, int second) {
    return add8(x, or_(cmpeq8(key, set8(first)), cmpeq8(key, set8(second))));  // -1 where equal
  }
  static Vec or_(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec mulhi16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
  static void raise_grey(Vec grey, Vec& red, Vec& green) {
    const Vec twice = add16(grey, grey);
    red = _mm256_mulhrs_epi16(twice, set16(20644));
    green = _mm256_mulhrs_epi16(twice, set16(18350));
  }
};

void tone_row_avx2(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue, std::size_t width) {
  simd::row<Avx2, false>(red, green, blue, nullptr, width);
}

void tone_mix_row_avx2(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                       const std::uint8_t* alpha, std::size_t width) {
  simd::row<Avx2, true>(red, green, blue, alpha, width);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

RowKernels avx2_kernels() { return {"avx2", tone_row_avx2, tone_mix_row_avx2}; }

}  // namespace brelmo
