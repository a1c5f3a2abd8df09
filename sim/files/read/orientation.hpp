// EXIF orientation: how a camera stored its picture, and turning a plane
// upright from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brelmo::sim {

// What brings a stored picture upright: first its rows and columns
// exchanged (for the orientations 5 to 8, taken with the camera on its
// side), then the columns, the rows or both read in reverse.
struct Orientation {
  bool transposed;
  bool reversed_columns;
  bool reversed_rows;
};

// Indexed by the EXIF orientation 1 to 8; 0 stands for none and reads as 1.
inline constexpr std::array<Orientation, 9> kOrientations{{
    {false, false, false},  // none
    {false, false, false},  // 1: upright
    {false, true, false},   // 2: mirrored left to right
    {false, true, true},    // 3: turned half round
    {false, false, true},   // 4: mirrored top to bottom
    {true, false, false},   // 5: mirrored along the diagonal
    {true, true, false},    // 6: turned a quarter clockwise to be upright
    {true, true, true},     // 7: mirrored along the other diagonal
    {true, false, true},    // 8: turned a quarter anticlockwise to be upright
}};

// A plane of `stored_columns` x `stored_rows` samples turned upright as
// `orientation` (1 to 8) says; transposed orientations exchange the extents.
std::vector<std::uint8_t> upright_plane(const std::vector<std::uint8_t>& stored,
                                        std::size_t stored_columns, std::size_t stored_rows,
                                        int orientation);

}  // namespace brelmo::sim
