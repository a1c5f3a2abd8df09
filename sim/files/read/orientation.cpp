/*
 * Turns a decoded plane upright in one pass: each stored sample is read in order and written to
 * its upright index, for any of the eight EXIF orientations.
 */
#include "sim/files/read/orientation.hpp"

#include "sim/picture/plane_memory.hpp"

namespace brelmo::sim {

std::vector<std::uint8_t> upright_plane(const std::vector<std::uint8_t>& stored,
                                        std::size_t stored_columns, std::size_t stored_rows,
                                        int orientation) {
  // An orientation outside 1 to 8 reads as 1, so the plane is copied unchanged.
  const Orientation turn = kOrientations.at(
      orientation >= 1 && orientation <= 8 ? static_cast<std::size_t>(orientation) : 1);
  const auto w = static_cast<std::ptrdiff_t>(stored_columns);
  const auto h = static_cast<std::ptrdiff_t>(stored_rows);
  std::vector<std::uint8_t> upright = new_plane(stored.size(), 0);
  const std::uint8_t* sample = stored.data();
  for (std::ptrdiff_t y = 0; y < h; ++y) {
    // Where stored pixel (x, y) of this row goes: start + x * step.
    std::ptrdiff_t start = 0;
    std::ptrdiff_t step = 0;
    if (turn.transposed) {  // the row becomes a column of the upright picture, h wide
      // Stored (x, y) lands at upright row x, column y. For orientation 6 with w 3 and h 2, stored
      // row 0 starts at 1 and steps by 2, so it fills indices 1, 3 and 5.
      start = (turn.reversed_columns ? h - 1 - y : y) + (turn.reversed_rows ? (w - 1) * h : 0);
      step = turn.reversed_rows ? -h : h;
    } else {
      start = (turn.reversed_rows ? h - 1 - y : y) * w + (turn.reversed_columns ? w - 1 : 0);
      step = turn.reversed_columns ? -1 : 1;
    }
    for (std::ptrdiff_t x = 0, i = start; x < w; ++x, i += step) {
      // The mapping is a permutation of the w times h positions, so each index of `upright` is
      // written once.
      upright[static_cast<std::size_t>(i)] = *sample++;
    }
  }
  return upright;
}

}  // namespace brelmo::sim
