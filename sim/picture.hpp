// The simulated host's document: a picture as four planes of 8-bit samples,
// read from and written to PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brelmo::sim {

struct Picture {
  std::size_t columns = 0;
  std::size_t rows = 0;
  // columns * rows samples each, row after row.
  std::vector<std::uint8_t> red;
  std::vector<std::uint8_t> green;
  std::vector<std::uint8_t> blue;
  std::vector<std::uint8_t> alpha;
};

// Any PNG: grey, palette and 16-bit pictures are converted to 8-bit RGBA;
// without an alpha channel the alpha plane is 255. Throws std::runtime_error
// with a readable message when the file cannot be read.
Picture read_png(const std::string& path);

// RGB from the planes, alpha as the picture holds it.
void write_png(const Picture& picture, const std::string& path);

// The embedded default: colourful, with an alpha weight that varies across
// the picture so that mixing shows.
Picture default_picture();

}  // namespace brelmo::sim
