// The arithmetic of the vector kernels, written once for 16-bit lanes and
// instantiated for SSE2, AVX2 and AVX-512BW. Every step is exact for its
// whole input range (the tests check all of them against tone_pixel and
// mix_pixel):
//   grey  = sum / 3             as mulhi(sum, 21846), sum 0..765
//   red   = round(grey * 1.26)  as (grey * 126 + 50) / 100, a half rounded up,
//                               less 1 at greys 75 and 175, where the double
//                               product's half goes down to the even value
//                               (corrected on the packed bytes, where the red
//                               there is 95 or 221, unsaturated; in 16-bit
//                               lanes when SSE2 mixes)
//   green = round(grey * 1.12)  as (grey * 112 + 50) / 100 (never a half)
//   computed (SSE2) as avg(mulhi(4 * grey, 41288), 0) for red and with 36701
//   for green (avg(x, 0) = (x + 1) >> 1), or with a rounding high multiply
//   (AVX2, AVX-512BW):
//   red   = mulhrs(2 * grey, 20644), less 1 at greys 75 and 175
//   green = mulhrs(2 * grey, 18350)
//   mix   = (t * a + v * (255 - a)) / 255, the numerator 0..65025, / 255 as
//           mulhi(x, 0x8081) >> 7
//   with a paired byte multiply (AVX2, AVX-512BW), on the packed toned bytes
//   instead:
//           s = maddubs((a, 255 - a), (t - 128, v - 128)) = numerator - 32640,
//           never saturating (|s| <= 32640), and / 255 as mulhi(s + 32641, 257)
// and the limit to 255 comes from the saturating pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brelmo::simd {

// Ops supplies: Vec, kLanes (bytes per vector), load, store, and the 16-bit
// lane operations named below; decrement_where8(x, key, k1, k2) takes 1 from
// the bytes of x whose key byte is k1 or k2.
template <class Ops>
struct Tone16 {
  using Vec = typename Ops::Vec;
  Vec grey, red, green;  // red rounded half up: see below

  static Tone16 from_sum(Vec sum) {
    const Vec grey = Ops::mulhi16(sum, Ops::set16(21846));
    Vec red_up, green;
    Ops::raise_grey(grey, red_up, green);
    return {grey, red_up, green};
  }

  // Halves to even: -1 where the grey is 75 or 175 (the compares give -1).
  static Vec red_even16(Vec grey, Vec red_up) {
    return Ops::add16(red_up, Ops::add16(Ops::cmpeq16(grey, Ops::set16(75)),
                                         Ops::cmpeq16(grey, Ops::set16(175))));
  }
};

// `toned` must already be limited to 255; `rest` is 255 - alpha.
template <class Ops>
typename Ops::Vec mix16(typename Ops::Vec toned, typename Ops::Vec input, typename Ops::Vec alpha,
                        typename Ops::Vec rest) {
  const auto numerator = Ops::add16(Ops::mullo16(toned, alpha), Ops::mullo16(input, rest));
  return Ops::srl16(Ops::mulhi16(numerator, Ops::set16(0x8081)), 7);
}

// Mixes kLanes toned bytes with the input bytes; `weights` are the
// (a, 255 - a) byte pairs of the low and high halves.
template <class Ops>
typename Ops::Vec mix8(typename Ops::Vec toned, typename Ops::Vec input,
                       const typename Ops::Vec (&weights)[2]) {
  using Vec = typename Ops::Vec;
  const Vec flip = Ops::set8(0x80);
  const Vec toned_signed = Ops::xor_(toned, flip);
  const Vec input_signed = Ops::xor_(input, flip);
  Vec mixed[2];
  for (int half = 0; half < 2; ++half) {
    const Vec sum = Ops::maddubs(weights[half], Ops::interleave8(toned_signed, input_signed, half));
    mixed[half] = Ops::mulhi16(Ops::add16(sum, Ops::set16(32641)), Ops::set16(257));
  }
  return Ops::narrow(mixed[0], mixed[1]);
}

// Tones (and mixes) the kLanes pixels at the pointers, in place.
template <class Ops, bool kMix>
inline void block(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                  const std::uint8_t* alpha) {
  using Vec = typename Ops::Vec;
  const Vec r = Ops::load(red);
  const Vec g = Ops::load(green);
  const Vec b = Ops::load(blue);
  constexpr bool kMixBytes = kMix && Ops::kPairedMultiply;
  Vec out_red[2], out_green[2], out_blue[2];
  for (int half = 0; half < 2; ++half) {
    if constexpr (kMix && !kMixBytes) {  // mixed in 16-bit lanes
      const Vec r16 = Ops::widen(r, half);
      const Vec g16 = Ops::widen(g, half);
      const Vec b16 = Ops::widen(b, half);
      const auto toned = Tone16<Ops>::from_sum(Ops::add16(Ops::add16(r16, g16), b16));
      const Vec a16 = Ops::widen(Ops::load(alpha), half);
      const Vec rest = Ops::sub16(Ops::set16(255), a16);
      const Vec limit = Ops::set16(255);
      const Vec red_even = Tone16<Ops>::red_even16(toned.grey, toned.red);
      out_red[half] = mix16<Ops>(Ops::min16(red_even, limit), r16, a16, rest);
      out_green[half] = mix16<Ops>(Ops::min16(toned.green, limit), g16, a16, rest);
      out_blue[half] = mix16<Ops>(toned.grey, b16, a16, rest);  // never above 255
    } else {
      Vec sum;
      if constexpr (Ops::kPairedMultiply) {
        // r + g as the byte pairs (r, g) multiplied by (1, 1): fewer
        // operations than widening both
        sum = Ops::add16(Ops::maddubs(Ops::interleave8(r, g, half), Ops::set8(1)),
                         Ops::widen(b, half));
      } else {
        sum = Ops::add16(Ops::add16(Ops::widen(r, half), Ops::widen(g, half)), Ops::widen(b, half));
      }
      const auto toned = Tone16<Ops>::from_sum(sum);
      out_red[half] = toned.red;
      out_green[half] = toned.green;
      out_blue[half] = toned.grey;
    }
  }
  Vec blue_out = Ops::narrow(out_blue[0], out_blue[1]);
  Vec red_out = Ops::narrow(out_red[0], out_red[1]);
  Vec green_out = Ops::narrow(out_green[0], out_green[1]);
  if constexpr (!kMix || kMixBytes) {
    // Once for all the row's bytes: -1 where the grey is 75 or 175.
    red_out = Ops::decrement_where8(red_out, blue_out, 75, 175);
  }
  if constexpr (kMixBytes) {
    const Vec a = Ops::load(alpha);
    const Vec rest = Ops::xor_(a, Ops::set8(0xFF));
    const Vec weights[2] = {Ops::interleave8(a, rest, 0), Ops::interleave8(a, rest, 1)};
    red_out = mix8<Ops>(red_out, r, weights);
    green_out = mix8<Ops>(green_out, g, weights);
    blue_out = mix8<Ops>(blue_out, b, weights);
  }
  Ops::store(red, red_out);
  Ops::store(green, green_out);
  Ops::store(blue, blue_out);
}

template <class Ops, bool kMix>
inline void row(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                const std::uint8_t* alpha, std::size_t width) {
  std::size_t x = 0;
  for (; x + Ops::kLanes <= width; x += Ops::kLanes) {
    block<Ops, kMix>(red + x, green + x, blue + x, kMix ? alpha + x : nullptr);
  }
  // The last few pixels go through one more vector in a scratch copy: in
  // place, a last vector could not overlap pixels already done.
  if (const std::size_t rest = width - x; rest > 0) {
    std::uint8_t scratch[4][Ops::kLanes] = {};
    std::memcpy(scratch[0], red + x, rest);
    std::memcpy(scratch[1], green + x, rest);
    std::memcpy(scratch[2], blue + x, rest);
    if constexpr (kMix) {
      std::memcpy(scratch[3], alpha + x, rest);
    }
    block<Ops, kMix>(scratch[0], scratch[1], scratch[2], scratch[3]);
    std::memcpy(red + x, scratch[0], rest);
    std::memcpy(green + x, scratch[1], rest);
    std::memcpy(blue + x, scratch[2], rest);
  }
}

}  // namespace brelmo::simd
