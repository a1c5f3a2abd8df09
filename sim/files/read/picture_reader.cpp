// Reading a picture file: the header checked against the memory available,
// then the picture decoded in sRGB straight into the planes, strip by strip,
// and turned upright.
#include "sim/files/read/picture_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "sim/files/base/library_messages.hpp"
#include "sim/files/base/memory_model.hpp"
#include "sim/files/base/shown_number.hpp"
#include "sim/files/base/vips_support.hpp"
#include "sim/files/metadata/incoming_metadata.hpp"
#include "sim/files/metadata/metadata_limits.hpp"
#include "sim/files/read/default_picture/embedded.hpp"
#include "sim/files/read/input.hpp"
#include "sim/files/read/input_budget.hpp"
#include "sim/files/read/input_header.hpp"
#include "sim/files/read/orientation.hpp"
#include "sim/files/read/picture_data.hpp"
#include "sim/files/read/png_zlib_check.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"
#include "sim/picture/plane_memory.hpp"

namespace brelmo::sim {

namespace {

using vips::VError;
using vips::VImage;

std::string gigabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return text;
}

// Below this many pixels, decoding costs too little to question the data.
constexpr std::uint64_t kPixelsWithoutQuestion = 1'000'000;
// Beyond this many pixels, a picture must carry at least half a bit of
// coded data a pixel, unless the pixel limit was given: photographs carry
// one to four bits, flat graphics less. Then what a file costs grows with
// its size, whatever its header claims: a file of 2 MB is at most 32
// megapixels, read and toned in about a second and 200 MB.
constexpr std::uint64_t kPixelsOfAnyData = 16'000'000;
constexpr std::uint64_t kMostPixelsPerDataByte = 16;
// Encoders write a few dozen scans at most; decoding time grows with each
// (libjpeg-turbo's djpeg offers -maxscans against the same abuse).
constexpr int kMostScans = 100;

// Decided from the header and a walk of the file's container, before any
// sample is decoded or any plane allocated.
void check_size(const std::string& name, const VImage& image, const PictureData& data,
                std::uint64_t metadata_bytes, const ReadLimits& limits) {
  const auto pixels =
      static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
  const std::string size =
      std::to_string(image.width()) + " x " + std::to_string(image.height()) + " pixels";
  const std::uint64_t needed =
      picture_need(static_cast<std::uint64_t>(image.width()),
                   static_cast<std::uint64_t>(image.height()), metadata_bytes);
  const std::uint64_t available = memory_available();
  if (needed > available) {
    throw PictureError(name + " is " + size + ": toning it needs " + gigabytes(needed) +
                       " of memory, and " + gigabytes(available) + " is available");
  }
  if (data.scans > kMostScans) {
    throw PictureError("cannot read " + name + ": it has " +
                       with_separators(static_cast<std::uint64_t>(data.scans)) +
                       " scans, more than the " + std::to_string(kMostScans) +
                       " brelmo_sim reads (each costs a pass over the picture; encoders write a "
                       "few dozen at most)");
  }
  if (pixels > kPixelsWithoutQuestion && data.most_pixels != 0 && pixels > data.most_pixels) {
    throw PictureError(name + " claims " + size + " from " + with_separators(data.bytes) +
                       " bytes of " + std::string(data.format) +
                       " data: more than such data can fill, a decompression bomb");
  }
  const std::uint64_t most = most_pixels(limits);
  if (pixels > most) {
    throw PictureError(name + " is " + size + ", more than the " + with_separators(most) +
                       " pixels brelmo_sim reads" +
                       (limits.max_pixels != 0 ? "" : " unless --max-pixels allows more"));
  }
  if (limits.max_pixels == 0 && pixels > kPixelsOfAnyData &&
      pixels > data.bytes * kMostPixelsPerDataByte) {
    throw PictureError(name + " claims " + size + " from " + with_separators(data.bytes) +
                       " bytes" +
                       (data.format.empty() ? "" : " of " + std::string(data.format) + " data") +
                       ", less than a bit for every 2 pixels, which photographs carry; "
                       "--max-pixels " +
                       std::to_string(pixels) + " reads it");
  }
  if (limits.check_extents) {
    limits.check_extents(static_cast<std::size_t>(image.width()),
                         static_cast<std::size_t>(image.height()));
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

// The last complaint in what libvips said: after libjpeg's warnings (which
// come first) the failure itself, joined with the lines its message runs on
// to (they start with a space, as libheif's error code does). Forgotten
// once read.
std::string last_complaint(const std::string& text) {
  vips_error_clear();
  const std::size_t end = text.find_last_not_of(" \n");
  if (end == std::string::npos) {
    return "";
  }
  std::size_t begin = text.find_last_of('\n', end);
  while (begin != std::string::npos && begin > 0 && text[begin + 1] == ' ') {
    begin = text.find_last_of('\n', begin - 1);
  }
  const std::size_t first = begin == std::string::npos ? 0 : begin + 1;
  std::string complaint = text.substr(first, end + 1 - first);
  std::erase(complaint, '\n');
  return complaint;
}

// The image without its colour profile when that is larger than `bound`:
// lcms would parse it to convert the picture.
VImage without_large_profile(const VImage& stored, std::uint64_t bound,
                             std::vector<std::string>& left_out) {
  if (stored.get_typeof(VIPS_META_ICC_NAME) == 0) {
    return stored;
  }
  std::size_t size = 0;
  stored.get_blob(VIPS_META_ICC_NAME, &size);
  if (size <= bound) {
    return stored;
  }
  left_out.push_back(too_large("colour profile", size, bound));
  VImage image = stored.copy();
  image.remove(VIPS_META_ICC_NAME);
  return image;
}

// `loaded` was read from `file`; `left_out` is what was left out of its
// metadata before.
Picture decode(const VImage& loaded, const std::string& name, const Progress& progress,
               std::span<const std::uint8_t> file, const MetadataBounds& bounds,
               std::vector<std::string> left_out) {
  const VImage stored = without_large_profile(loaded, bounds.bytes(BlockKind::profile), left_out);
  VImage srgb;
  try {
    srgb = as_srgb(stored);
  } catch (const VError& failure) {
    throw PictureError("cannot read " + name + ": " + last_complaint(failure.what()));
  }

  int orientation = 1;
  if (stored.get_typeof(VIPS_META_ORIENTATION) != 0) {
    orientation = std::clamp(stored.get_int(VIPS_META_ORIENTATION), 1, 8);
  }
  const auto stored_columns = static_cast<std::size_t>(srgb.width());
  const auto stored_rows = static_cast<std::size_t>(srgb.height());
  const bool turned = orientation >= 5;

  Picture picture;
  picture.metadata = metadata_of(stored, bounds, file);
  left_out.insert(left_out.end(), picture.metadata.left_out.begin(),
                  picture.metadata.left_out.end());
  picture.metadata.left_out = std::move(left_out);
  bound_blocks(picture.metadata, bounds);
  picture.has_alpha = srgb.bands() == 4;
  const std::size_t count = stored_columns * stored_rows;
  for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    *plane = empty_plane(count);
  }
  PlaneWriter writer(picture, stored_columns, srgb.bands());
  const ProgressHook hook(srgb, progress);
  if (vips_sink_disc(srgb.get_image(), write_strip, &writer) != 0) {
    const std::string why = last_complaint(vips_error_buffer());
    throw PictureError("cannot read " + name + ": it is truncated or damaged" +
                       (why.empty() ? "" : " (" + why + ")"));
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

// What libvips said, with what the libraries last wrote on their own
// where it adds to it; when libvips said nothing, `otherwise`.
std::string with_library_line(std::string said, const LibraryMessages& messages,
                              const char* otherwise) {
  const std::string line = messages.last_line();
  if (said.empty()) {
    said = otherwise;
  }
  if (line.empty() || said.find(line) != std::string::npos) {
    return said;
  }
  if (said.ends_with(")")) {
    said.insert(said.size() - 1, "; " + line);
    return said;
  }
  return said + " (" + line + ")";
}

// The input's header read, its size checked against its data and the
// limits, then the picture decoded from its bytes.
Picture read_input(const Input& input, const Progress& progress, const ReadLimits& limits) {
  const ContainerWalk& walk = input.walk();
  const std::string& name = input.name();
  if (!walk.picture.overrun.empty()) {
    throw PictureError("cannot read " + name + ": it is truncated or damaged (" +
                       walk.picture.overrun + ")");
  }
  const LibraryMessages messages;
  vips_error_clear();  // what is left there now is this picture's
  VImage stored;
  try {
    stored = input_header(input);
  } catch (const VError& failure) {
    throw PictureError(
        "cannot read " + name + ": " +
        with_library_line(last_complaint(failure.what()), messages, "its header is unusable"));
  }
  // The input's bytes stay in memory while the picture is decoded.
  check_size(name, stored, walk.picture, walk.metadata_need + input.bytes().size(), limits);
  // Only once its size is allowed: the data is inflated once more.
  if (walk.picture.format == "PNG") {
    const std::string damage = png_zlib_damage(input.bytes());
    if (!damage.empty()) {
      throw PictureError("cannot read " + name + ": it is truncated or damaged (" + damage + ")");
    }
  }
  // The progress line is written to the terminal, not among the messages.
  Progress shown;
  if (progress) {
    shown = [&progress](int percent) { LibraryMessages::outside([&] { progress(percent); }); };
  }
  Picture picture;
  try {
    picture = decode(stored, name, shown, input.bytes(), metadata_bounds(limits), walk.left_out);
  } catch (const PictureError& failure) {
    throw PictureError(with_library_line(failure.what(), messages, ""));
  }
  picture.warning = jpeg_warning();
  const std::string left_out = left_out_warning(picture.metadata.left_out);
  if (!left_out.empty()) {
    picture.warning += (picture.warning.empty() ? "" : "; ") + left_out;
  }
  return picture;
}

}  // namespace

Picture read_picture(const std::string& path, const Progress& progress, const ReadLimits& limits) {
  start_vips();
  return read_input(Input::open(path, limits), progress, limits);
}

Picture read_picture_bytes(std::span<const std::uint8_t> file, const std::string& name,
                           const Progress& progress, const ReadLimits& limits) {
  start_vips();
  return read_input(Input::from_bytes(file, name, limits), progress, limits);
}

Picture default_picture() {
  start_vips();
  const std::span<const std::uint8_t> file = default_picture_file();
  Picture picture;
  try {
    picture = decode(VImage::new_from_buffer(file.data(), file.size(), ""), "the default picture",
                     {}, file, metadata_bounds({}), {});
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

void stop_picture_library() { stop_vips(); }

}  // namespace brelmo::sim
