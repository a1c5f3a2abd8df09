// Reading a picture file: the header checked against the memory available,
// then the picture decoded in sRGB straight into the planes, strip by strip,
// and turned upright.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/default_picture/embedded.hpp"
#include "sim/formats.hpp"
#include "sim/metadata.hpp"
#include "sim/orientation.hpp"
#include "sim/picture.hpp"
#include "sim/plane_memory.hpp"
#include "sim/vips_support.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;
using vips::VError;
using vips::VImage;

std::uint64_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> key >> kibibytes >> unit) {
    if (key == "MemAvailable:") {
      return kibibytes * 1024;
    }
  }
  return static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
         static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::string gigabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return text;
}

// The host's four planes, and a copy of the alpha plane for the filter.
constexpr std::uint64_t kBytesPerPixel = 5;

// Above this many pixels, a file must hold at least a byte for every
// kMostPixelsPerByte of them. No photograph comes near it (a JPEG of flat
// grey needs a byte for about 500 pixels, a PNG of flat colour one for about
// 350); a file far beyond it is built to expand, a decompression bomb.
constexpr std::uint64_t kPixelsWithoutQuestion = 64'000'000;
constexpr std::uint64_t kMostPixelsPerByte = 4096;

// Decided from the header alone, before any sample is decoded or any plane
// allocated.
void check_size(const std::string& path, const VImage& image) {
  const auto pixels =
      static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
  const std::string size =
      std::to_string(image.width()) + " x " + std::to_string(image.height()) + " pixels";
  const std::uint64_t needed = pixels * kBytesPerPixel;
  const std::uint64_t available = available_memory();
  if (needed > available) {
    throw PictureError(path + " is " + size + ": toning it needs " + gigabytes(needed) +
                       " of memory, and " + gigabytes(available) + " is available");
  }
  std::error_code error;
  const std::uint64_t file_bytes = fs::file_size(path, error);
  if (!error && pixels > kPixelsWithoutQuestion && pixels / kMostPixelsPerByte > file_bytes) {
    throw PictureError(path + " claims " + size + " from " + std::to_string(file_bytes) +
                       " bytes: more than any picture compresses to, a decompression bomb");
  }
}

// 8-bit sRGB with three bands, or four when the picture has an alpha
// channel, in the orientation it is stored in.
VImage as_srgb(VImage image) {
  if (image.get_typeof(VIPS_META_ICC_NAME) != 0) {
    try {
      image = image.icc_transform("srgb", VImage::option()
                                              ->set("embedded", true)
                                              ->set("depth", 8)
                                              ->set("intent", VIPS_INTENT_RELATIVE));
    } catch (const VError&) {
      // A profile that cannot be used is ignored, as viewers do.
      vips_error_clear();
    }
  }
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.format() != VIPS_FORMAT_UCHAR) {
    image = image.cast(VIPS_FORMAT_UCHAR);
  }
  if (image.bands() < 3) {  // grey left as it was: repeat it in red, green and blue
    const VImage grey = image.extract_band(0);
    const VImage rgb = grey.bandjoin(grey).bandjoin(grey);
    image = image.bands() == 2 ? rgb.bandjoin(image.extract_band(1)) : rgb;
  }
  const VImage colour = image.extract_band(0, VImage::option()->set("n", 3));
  return image.has_alpha() && image.bands() > 3
             ? colour.bandjoin(image.extract_band(image.bands() - 1))
             : colour;
}

// Where the decoded strips go: each row appended to the planes as it
// arrives, in the order the file stores them. Nothing of a plane is
// touched before its samples are decoded, so a file that claims more than
// it holds fails having used only the memory its data filled.
class PlaneWriter {
 public:
  PlaneWriter(Picture& picture, std::size_t columns, int bands)
      : picture_(picture), columns_(columns), bands_(bands) {}

  void put_row(const VipsPel* samples) {
    std::uint8_t* red = grow(picture_.red);
    std::uint8_t* green = grow(picture_.green);
    std::uint8_t* blue = grow(picture_.blue);
    std::uint8_t* alpha = grow(picture_.alpha);
    if (bands_ == 4) {
      for (std::size_t x = 0; x < columns_; ++x, samples += 4) {
        red[x] = samples[0];
        green[x] = samples[1];
        blue[x] = samples[2];
        alpha[x] = samples[3];
      }
    } else {
      for (std::size_t x = 0; x < columns_; ++x, samples += 3) {
        red[x] = samples[0];
        green[x] = samples[1];
        blue[x] = samples[2];
      }
      std::fill_n(alpha, columns_, std::uint8_t{255});
    }
  }

 private:
  std::uint8_t* grow(std::vector<std::uint8_t>& plane) const {
    plane.resize(plane.size() + columns_);
    return plane.data() + plane.size() - columns_;
  }

  Picture& picture_;
  std::size_t columns_;
  int bands_;
};

int write_strip(VipsRegion* region, VipsRect* area, void* writer) {
  for (int y = area->top; y < VIPS_RECT_BOTTOM(area); ++y) {
    static_cast<PlaneWriter*>(writer)->put_row(VIPS_REGION_ADDR(region, area->left, y));
  }
  return 0;
}

Picture decode(const VImage& stored, const std::string& name, const Progress& progress) {
  VImage srgb;
  try {
    srgb = as_srgb(stored);
  } catch (const VError& failure) {
    throw PictureError("cannot read " + name + ": " + complaint(failure));
  }

  int orientation = 1;
  if (stored.get_typeof(VIPS_META_ORIENTATION) != 0) {
    orientation = std::clamp(stored.get_int(VIPS_META_ORIENTATION), 1, 8);
  }
  const auto stored_columns = static_cast<std::size_t>(srgb.width());
  const auto stored_rows = static_cast<std::size_t>(srgb.height());
  const bool turned = orientation >= 5;

  Picture picture;
  picture.metadata = metadata_of(stored);
  picture.has_alpha = srgb.bands() == 4;
  const std::size_t count = stored_columns * stored_rows;
  for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    *plane = empty_plane(count);
  }
  PlaneWriter writer(picture, stored_columns, srgb.bands());
  const ProgressHook hook(srgb, progress);
  if (vips_sink_disc(srgb.get_image(), write_strip, &writer) != 0) {
    throw PictureError("cannot read " + name + ": it is truncated or damaged (" + vips_complaint() +
                       ")");
  }

  picture.columns = turned ? stored_rows : stored_columns;
  picture.rows = turned ? stored_columns : stored_rows;
  if (orientation != 1) {
    // One plane at a time, so that only one extra plane exists at once.
    for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
      *plane = upright_plane(*plane, stored_columns, stored_rows, orientation);
    }
  }
  return picture;
}

}  // namespace

Picture read_picture(const std::string& path, const Progress& progress, const ReadLimits&) {
  start_vips();
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) {
    throw PictureError("cannot read " + path + ": no such file");
  }
  if (!fs::is_regular_file(status)) {
    throw PictureError("cannot read " + path + ": it is not a file");
  }
  if (access(path.c_str(), R_OK) != 0) {
    throw PictureError("cannot read " + path + ": " + std::strerror(errno));
  }
  const char* loader = vips_foreign_find_load(path.c_str());
  if (loader == nullptr) {
    vips_error_clear();
    throw PictureError(path + " is not a picture file that brelmo_sim can read (it reads " +
                       readable_suffixes() + ")");
  }
  if (blocked(loader)) {
    throw PictureError(path + " is in a format that brelmo_sim does not read (it reads " +
                       readable_suffixes() + ")");
  }

  VImage stored;
  try {
    // Only the header is read here; the pixels are decoded by the sink.
    stored = VImage::new_from_file(path.c_str(), VImage::option()
                                                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                     ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
  } catch (const VError& failure) {
    throw PictureError("cannot read " + path + ": " + complaint(failure));
  }
  check_size(path, stored);
  return decode(stored, path, progress);
}

Picture default_picture() {
  start_vips();
  const std::span<const std::uint8_t> file = default_picture_file();
  Picture picture;
  try {
    picture =
        decode(VImage::new_from_buffer(file.data(), file.size(), ""), "the default picture", {});
  } catch (const VError& failure) {
    throw PictureError("cannot read the default picture: " + complaint(failure));
  }
  // Full weight within a third of the way to the corners, then falling
  // smoothly to none in them.
  const double half_columns = static_cast<double>(picture.columns) / 2;
  const double half_rows = static_cast<double>(picture.rows) / 2;
  for (std::size_t y = 0; y < picture.rows; ++y) {
    for (std::size_t x = 0; x < picture.columns; ++x) {
      const double dx = (static_cast<double>(x) + 0.5 - half_columns) / half_columns;
      const double dy = (static_cast<double>(y) + 0.5 - half_rows) / half_rows;
      const double reach =
          std::clamp((std::hypot(dx, dy) / std::sqrt(2.0) - 0.33) / 0.67, 0.0, 1.0);
      const double weight = 1 - reach * reach * (3 - 2 * reach);
      picture.alpha[y * picture.columns + x] = static_cast<std::uint8_t>(std::lround(255 * weight));
    }
  }
  picture.has_alpha = true;
  return picture;
}

}  // namespace brelmo::sim
