#include "run/run_filter.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "pixel/rounding.hpp"

namespace brelmo {

namespace {

// The last row or column to visit: the extent less one, rounded half to
// even. Below 0 means none.
std::int32_t last_index(const HostValue& extent, const char* name) {
  const double value = extent.as_number();
  const auto bound = round_half_even_to_int32(value - 1.0);
  if (!bound) {
    throw FilterError(error_number::kOverflow, std::string("Overflow: the picture's ") + name +
                                                   " " + shortest_text(value) +
                                                   " gives no last index within the 32-bit range");
  }
  return *bound;
}

// Nothing outside a plane may be read or written: a plane that does not
// cover the region to visit fails the run before any pixel changes.
void require_region(const Plane& plane, const char* name, std::size_t columns, std::size_t rows) {
  if (plane.columns() < columns || plane.rows() < rows) {
    throw FilterError(error_number::kBadIndex,
                      std::string("The ") + name + " plane holds " +
                          std::to_string(plane.columns()) + "x" + std::to_string(plane.rows()) +
                          " samples, but the picture needs " + std::to_string(columns) + "x" +
                          std::to_string(rows));
  }
}

}  // namespace

void run_filter(const RowKernels& kernels) {
  const HostApartment apartment;
  // Declared before the link so that they are freed after it is released.
  Plane red;
  Plane green;
  Plane blue;
  Plane alpha;
  HostLink link;

  const HostValue height = link.Vok_BufferHeight();
  const HostValue width = link.Vok_BufferWidth();
  red = link.Vok_GetRBuffer();
  green = link.Vok_GetGBuffer();
  blue = link.Vok_GetBBuffer();
  alpha = link.Vok_GetaBuffer();
  const HostValue alpha_bits = link.Vok_GetAlphabits();

  const std::int32_t last_row = last_index(height, "height");
  if (last_row >= 0) {
    // The width, like the height, reads the same for every row.
    const std::int32_t last_column = last_index(width, "width");
    const double percent_per_row = 100.0 / height.as_number();
    const auto rows = static_cast<std::size_t>(last_row) + 1;
    const auto columns = last_column >= 0 ? static_cast<std::size_t>(last_column) + 1 : 0;

    bool mixing = false;
    if (columns > 0) {
      mixing = alpha_bits.equals_zero();
      require_region(red, "red", columns, rows);
      require_region(green, "green", columns, rows);
      require_region(blue, "blue", columns, rows);
      if (mixing) {
        require_region(alpha, "alpha", columns, rows);
      }
    }

    for (std::size_t y = 0; y < rows; ++y) {
      if (columns > 0) {
        if (mixing) {
          kernels.tone_mix(red.row(y), green.row(y), blue.row(y), alpha.row(y), columns);
        } else {
          kernels.tone(red.row(y), green.row(y), blue.row(y), columns);
        }
      }
      if (y % 20 == 1) {
        link.Vok_SetProgress(percent_per_row * static_cast<double>(y));
      }
    }
  }

  link.Vok_SetProgress(std::int16_t{0});
  link.Vok_SetRbuffer(red);
  link.Vok_SetGbuffer(green);
  link.Vok_SetBbuffer(blue);
  link.Vok_Refresh();
}

}  // namespace brelmo
