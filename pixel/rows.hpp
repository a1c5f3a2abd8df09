// Row kernels: tone (and mix) one row of pixels in place. The plain loops
// here are the reference for any faster kernel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/mix.hpp"
#include "pixel/tone.hpp"

namespace brelmo {

inline void tone_row_plain(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                           std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    const Toned toned = tone_pixel(red[x], green[x], blue[x]);
    red[x] = toned.red;
    green[x] = toned.green;
    blue[x] = toned.blue;
  }
}

inline void tone_mix_row_plain(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                               const std::uint8_t* alpha, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    const Toned toned = tone_pixel(red[x], green[x], blue[x]);
    red[x] = mix_pixel(toned.red, red[x], alpha[x]);
    green[x] = mix_pixel(toned.green, green[x], alpha[x]);
    blue[x] = mix_pixel(toned.blue, blue[x], alpha[x]);
  }
}

}  // namespace brelmo
