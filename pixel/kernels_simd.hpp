// The arithmetic of the vector kernels, written once for 16-bit lanes and
// instantiated for SSE2 and AVX2. Every step is exact for its whole input
// range (the tests check all of them against tone_pixel and mix_pixel):
//   grey  = sum / 3             as mulhi(sum, 21846), sum 0..765
//   red   = round(grey * 1.26)  as (grey * 126 + 50) / 100, a half rounded up,
//                               less 1 at greys 75 and 175, where the double
//                               product's half goes down to the even value
//   green = round(grey * 1.12)  as (grey * 112 + 50) / 100 (never a half)
//   x / 100                     as mulhi(x, 41944) >> 6, x 0..32180
//   mix   = (v * 255 + (t - v) * a) / 255, the numerator in wrapping 16-bit
//           arithmetic (it lies in 0..65025), / 255 as mulhi(x, 0x8081) >> 7
// and the limit to 255 comes from the saturating pack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/rows.hpp"

namespace brelmo::simd {

// Ops supplies: Vec, kLanes (bytes per vector), load, store, and the 16-bit
// lane operations named below.
template <class Ops>
struct Tone16 {
  using Vec = typename Ops::Vec;
  Vec grey, red, green;

  static Tone16 from(Vec r, Vec g, Vec b) {
    const Vec sum = Ops::add16(Ops::add16(r, g), b);
    const Vec grey = Ops::mulhi16(sum, Ops::set16(21846));
    const Vec red_up = Ops::div100(Ops::add16(Ops::mullo16(grey, Ops::set16(126)), Ops::set16(50)));
    // The compare gives -1 where the grey is 75 or 175.
    const Vec red = Ops::add16(red_up, Ops::add16(Ops::cmpeq16(grey, Ops::set16(75)),
                                                  Ops::cmpeq16(grey, Ops::set16(175))));
    const Vec green = Ops::div100(Ops::add16(Ops::mullo16(grey, Ops::set16(112)), Ops::set16(50)));
    return {grey, red, green};
  }
};

template <class Ops>
typename Ops::Vec mix16(typename Ops::Vec toned, typename Ops::Vec input, typename Ops::Vec alpha) {
  const auto limited = Ops::min16(toned, Ops::set16(255));
  const auto numerator = Ops::add16(Ops::mullo16(input, Ops::set16(255)),
                                    Ops::mullo16(Ops::sub16(limited, input), alpha));
  return Ops::srl16(Ops::mulhi16(numerator, Ops::set16(0x8081)), 7);
}

template <class Ops, bool kMix>
inline void row(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                const std::uint8_t* alpha, std::size_t width) {
  using Vec = typename Ops::Vec;
  std::size_t x = 0;
  for (; x + Ops::kLanes <= width; x += Ops::kLanes) {
    const Vec r = Ops::load(red + x);
    const Vec g = Ops::load(green + x);
    const Vec b = Ops::load(blue + x);
    Vec out_red[2], out_green[2], out_blue[2];
    for (int half = 0; half < 2; ++half) {
      const Vec r16 = Ops::widen(r, half);
      const Vec g16 = Ops::widen(g, half);
      const Vec b16 = Ops::widen(b, half);
      const auto toned = Tone16<Ops>::from(r16, g16, b16);
      if constexpr (kMix) {
        const Vec a16 = Ops::widen(Ops::load(alpha + x), half);
        out_red[half] = mix16<Ops>(toned.red, r16, a16);
        out_green[half] = mix16<Ops>(toned.green, g16, a16);
        out_blue[half] = mix16<Ops>(toned.grey, b16, a16);
      } else {
        out_red[half] = toned.red;
        out_green[half] = toned.green;
        out_blue[half] = toned.grey;
      }
    }
    Ops::store(red + x, Ops::narrow(out_red[0], out_red[1]));
    Ops::store(green + x, Ops::narrow(out_green[0], out_green[1]));
    Ops::store(blue + x, Ops::narrow(out_blue[0], out_blue[1]));
  }
  // In place, a last vector cannot be re-processed: the tail goes plain.
  if constexpr (kMix) {
    tone_mix_row_plain(red + x, green + x, blue + x, alpha + x, width - x);
  } else {
    tone_row_plain(red + x, green + x, blue + x, width - x);
  }
}

}  // namespace brelmo::simd
