// Small pictures made with libvips for the tests, and what a picture file
// holds, read back with libvips alone: the code under test is not its own
// oracle.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include <vips/vips8>

namespace brelmo::testing {

using vips::VImage;

inline void start_vips() {
  // Without a cache: the tests rewrite files under the same names.
  static const bool started = vips_init("tests") == 0 && (vips_cache_set_max(0), true);
  if (!started) {
    throw std::runtime_error("libvips does not start");
  }
}

// Interleaved samples, row after row.
inline VImage image_from(const std::vector<std::uint8_t>& samples, int columns, int rows,
                         int bands) {
  start_vips();
  return VImage(vips_image_new_from_memory_copy(samples.data(), samples.size(), columns, rows,
                                                bands, VIPS_FORMAT_UCHAR));
}

inline VImage random_image(int columns, int rows, int bands, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(columns * rows * bands));
  for (auto& sample : samples) {
    sample = static_cast<std::uint8_t>(random());
  }
  return image_from(samples, columns, rows, bands)
      .copy(VImage::option()->set("interpretation",
                                  bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

// Colour noise that compresses badly: a picture whose writing takes long
// enough to be caught in the middle.
inline VImage noisy_image(int columns, int rows) {
  start_vips();
  const VImage noise =
      VImage::gaussnoise(columns, rows, VImage::option()->set("sigma", 60)).cast(VIPS_FORMAT_UCHAR);
  return noise.bandjoin(noise.rot(VIPS_ANGLE_D180))
      .bandjoin(noise.flip(VIPS_DIRECTION_HORIZONTAL))
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A file's pixels exactly as libvips decodes them, interleaved.
struct Samples {
  int columns = 0;
  int rows = 0;
  int bands = 0;
  std::vector<std::uint8_t> values;

  std::uint8_t at(int x, int y, int band) const {
    return values[static_cast<std::size_t>((y * columns + x) * bands + band)];
  }
};

inline Samples samples_of(const VImage& image) {
  start_vips();
  std::size_t size = 0;
  void* memory = image.write_to_memory(&size);
  Samples samples{image.width(), image.height(), image.bands(),
                  std::vector<std::uint8_t>(static_cast<std::uint8_t*>(memory),
                                            static_cast<std::uint8_t*>(memory) + size)};
  g_free(memory);
  return samples;
}

inline Samples samples_of(const std::string& path) {
  start_vips();
  return samples_of(VImage::new_from_file(path.c_str()));
}

}  // namespace brelmo::testing
