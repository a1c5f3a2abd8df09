// What the filter should make of a pixel and of a picture, from the
// reference functions: shared by the native and the Windows tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/mix.hpp"
#include "pixel/tone.hpp"

namespace brelmo::testing {

inline Toned reference_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a,
                             bool mixing) {
  const Toned t = tone_pixel(r, g, b);
  if (!mixing) {
    return t;
  }
  return {mix_pixel(t.red, r, a), mix_pixel(t.green, g, a), mix_pixel(t.blue, b, a)};
}

// The picture (anything with columns and red, green, blue and alpha sample
// vectors) as the filter should leave it, toning (and maybe mixing) its
// first `columns` x `rows` pixels.
template <class Picture>
Picture expected_picture(Picture picture, bool mixing, std::size_t columns, std::size_t rows) {
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < columns; ++x) {
      const std::size_t i = y * picture.columns + x;
      const Toned t = reference_pixel(picture.red[i], picture.green[i], picture.blue[i],
                                      picture.alpha[i], mixing);
      picture.red[i] = t.red;
      picture.green[i] = t.green;
      picture.blue[i] = t.blue;
    }
  }
  return picture;
}

}  // namespace brelmo::testing
