// Only the code after the target switch is built for AVX-512BW: everything
// that other files share (the standard library) is included before it, so no
// AVX-512 copy of a shared inline function can reach a processor without it.
// Used only when the processor says it has AVX-512BW.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixel/kernels.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

#include "pixel/kernels_simd.hpp"  // its templates, instantiated here for AVX-512BW

namespace brelmo {

namespace {

// The AVX2 arithmetic on 64 lanes; compares give masks, so the red
// correction is a masked subtraction.
struct Avx512 {
  using Vec = __m512i;
  static constexpr std::size_t kLanes = 64;
  static constexpr bool kPairedMultiply = true;

  // Two 256-bit loads: streaming from memory, 512-bit loads made toning take
  // about 1.4 times as long on the machine we measure on.
  static Vec load(const std::uint8_t* p) {
    const Vec low = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return _mm512_mask_inserti64x4(low, 0xFF, low, high, 1);  // unmasked: no undefined source
  }
  static void store(std::uint8_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  // Unpacking and packing both work within 128-bit lanes, so the pair
  // gives the bytes back in their order.
  static Vec widen(Vec bytes, int half) {
    return half == 0 ? _mm512_unpacklo_epi8(bytes, _mm512_setzero_si512())
                     : _mm512_unpackhi_epi8(bytes, _mm512_setzero_si512());
  }
  static Vec narrow(Vec low, Vec high) { return _mm512_packus_epi16(low, high); }
  static Vec interleave8(Vec a, Vec b, int half) {
    return half == 0 ? _mm512_unpacklo_epi8(a, b) : _mm512_unpackhi_epi8(a, b);
  }
  static Vec maddubs(Vec unsigned_bytes, Vec signed_bytes) {
    return _mm512_maddubs_epi16(unsigned_bytes, signed_bytes);
  }
  static Vec xor_(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
  static Vec set16(int value) { return _mm512_set1_epi16(static_cast<short>(value)); }
  static Vec set8(int value) { return _mm512_set1_epi8(static_cast<char>(value)); }
  static Vec decrement_where8(Vec x, Vec key, int first, int second) {
    const __mmask64 where =
        _mm512_cmpeq_epi8_mask(key, set8(first)) | _mm512_cmpeq_epi8_mask(key, set8(second));
    return _mm512_mask_sub_epi8(x, where, x, set8(1));
  }
  static Vec add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
  static Vec mulhi16(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
  static void raise_grey(Vec grey, Vec& red, Vec& green) {
    const Vec twice = add16(grey, grey);
    red = _mm512_mulhrs_epi16(twice, set16(20644));
    green = _mm512_mulhrs_epi16(twice, set16(18350));
  }
};

void tone_row_avx512(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                     std::size_t width) {
  simd::row<Avx512, false>(red, green, blue, nullptr, width);
}

void tone_mix_row_avx512(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                         const std::uint8_t* alpha, std::size_t width) {
  simd::row<Avx512, true>(red, green, blue, alpha, width);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

RowKernels avx512_kernels() { return {"avx512", tone_row_avx512, tone_mix_row_avx512}; }

}  // namespace brelmo
