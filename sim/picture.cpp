#include "sim/picture.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace brelmo::sim {

namespace {

struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

}  // namespace

Picture read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const ImageGuard guard{&image};
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    throw std::runtime_error("cannot read " + path + ": " + image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  // A 16-bit file without colour information holds the same encoding as an
  // 8-bit one, as viewers take it; libpng would otherwise assume linear data.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot read " + path + ": " + image.message);
  }

  Picture picture;
  picture.columns = image.width;
  picture.rows = image.height;
  const std::size_t count = picture.columns * picture.rows;
  for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    plane->resize(count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    picture.red[i] = rgba[4 * i];
    picture.green[i] = rgba[4 * i + 1];
    picture.blue[i] = rgba[4 * i + 2];
    picture.alpha[i] = rgba[4 * i + 3];
  }
  return picture;
}

void write_png(const Picture& picture, const std::string& path) {
  const std::size_t count = picture.columns * picture.rows;
  std::vector<std::uint8_t> rgba(4 * count);
  for (std::size_t i = 0; i < count; ++i) {
    rgba[4 * i] = picture.red[i];
    rgba[4 * i + 1] = picture.green[i];
    rgba[4 * i + 2] = picture.blue[i];
    rgba[4 * i + 3] = picture.alpha[i];
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.columns);
  image.height = static_cast<png_uint_32>(picture.rows);
  image.format = PNG_FORMAT_RGBA;
  const ImageGuard guard{&image};
  if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot write " + path + ": " + image.message);
  }
}

Picture default_picture() {
  constexpr std::size_t kSize = 320;
  constexpr double kPi = 3.14159265358979323846;
  Picture picture;
  picture.columns = kSize;
  picture.rows = kSize;
  for (std::size_t y = 0; y < kSize; ++y) {
    for (std::size_t x = 0; x < kSize; ++x) {
      // A hue wheel around the centre, with rings of light that show in
      // the tone as well.
      const double dx = static_cast<double>(x) - kSize / 2.0;
      const double dy = static_cast<double>(y) - kSize / 2.0;
      const double angle = std::atan2(dy, dx);
      const double radius = std::hypot(dx, dy) / (kSize / 2.0);
      const double light = 0.3 + 0.7 * std::max(0.0, 1.0 - 0.6 * radius) *
                                     (0.7 + 0.3 * std::cos(radius * 6.0 * kPi));
      auto channel = [&](double phase) {
        const double wave = 0.5 + 0.5 * std::cos(angle - phase);
        return static_cast<std::uint8_t>(std::lround(255.0 * light * wave));
      };
      picture.red.push_back(channel(0.0));
      picture.green.push_back(channel(2.0 * kPi / 3.0));
      picture.blue.push_back(channel(4.0 * kPi / 3.0));
      // Weight 96 on the left edge to 255 on the right: mixed, the picture
      // fades from mostly its own colours to the full tone, and stays
      // visible in a viewer that shows the alpha channel.
      picture.alpha.push_back(static_cast<std::uint8_t>(96 + x * 159 / (kSize - 1)));
    }
  }
  return picture;
}

}  // namespace brelmo::sim
