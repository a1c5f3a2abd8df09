// Turning a plane upright, against the EXIF definition of each orientation:
// where the stored picture's first row and first column are seen.
#include "sim/files/read/orientation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brelmo::testing {
namespace {

TEST(Orientation, EachTurnsTheStoredPlaneUpright) {
  // Stored 3 x 2:  0 1 2
  //                3 4 5
  const std::vector<std::uint8_t> stored{0, 1, 2, 3, 4, 5};
  const struct {
    int orientation;
    const char* first_row_and_column;
    std::vector<std::uint8_t> upright;  // row after row; 2 wide when transposed
  } cases[] = {
      {1, "top, left", {0, 1, 2, 3, 4, 5}},
      {2, "top, right", {2, 1, 0, 5, 4, 3}},
      {3, "bottom, right", {5, 4, 3, 2, 1, 0}},
      {4, "bottom, left", {3, 4, 5, 0, 1, 2}},
      {5, "left, top", {0, 3, 1, 4, 2, 5}},
      {6, "right, top", {3, 0, 4, 1, 5, 2}},
      {7, "right, bottom", {5, 2, 4, 1, 3, 0}},
      {8, "left, bottom", {2, 5, 1, 4, 0, 3}},
      {0, "none given: as stored", {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& [orientation, first_row_and_column, upright] : cases) {
    SCOPED_TRACE(first_row_and_column);
    EXPECT_EQ(sim::upright_plane(stored, 3, 2, orientation), upright) << orientation;
  }
}

}  // namespace
}  // namespace brelmo::testing
