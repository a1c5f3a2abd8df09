// A picture of random samples in every plane, alpha included, for any
// picture type with columns, rows and four planes: the test host's or the
// simulator's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace brelmo::testing {

template <class Picture>
Picture random_picture(std::size_t columns, std::size_t rows, unsigned seed = 1) {
  std::mt19937 random(seed);
  Picture picture;
  picture.columns = columns;
  picture.rows = rows;
  for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    plane->resize(columns * rows);
    for (auto& sample : *plane) {
      sample = static_cast<std::uint8_t>(random());
    }
  }
  return picture;
}

}  // namespace brelmo::testing
