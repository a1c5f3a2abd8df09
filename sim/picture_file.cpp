// Picture files through libvips. A picture is decoded straight into the
// planes, strip by strip, and written from them through single-band
// wrappers that the saver interleaves as it goes: no interleaved copy of a
// whole picture exists at any time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vips/vips8>

#include "sim/default_picture/embedded.hpp"
#include "sim/picture.hpp"
#include "sim/plane_memory.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;
using vips::VError;
using vips::VImage;

bool& vips_started() {
  static bool started = false;
  return started;
}

void start_vips() {
  static const bool started = [] {
    if (vips_init("brelmo_sim") != 0) {
      throw PictureError(std::string("cannot start libvips: ") + vips_error_buffer());
    }
    // Each picture is read and written once: a cache would only hold
    // memory, and hand back an old picture for a file rewritten since.
    vips_cache_set_max(0);
    // Pictures come from anywhere: only the loaders that libvips considers
    // safe for untrusted files, and JPEG XL, which people now get from
    // their cameras and phones.
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoadJxl", FALSE);
    vips_operation_block_set("VipsForeignSaveJxl", FALSE);
    // Numbers, not pictures:
    vips_operation_block_set("VipsForeignLoadMat", TRUE);
    vips_operation_block_set("VipsForeignLoadMatrix", TRUE);
    // Warnings about details of a file ("ignoring nclx profile") are not
    // for the person toning it; failures are reported in one line.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    vips_started() = true;
    return true;
  }();
  static_cast<void>(started);
}

std::string first_line(std::string text) {
  text.erase(0, text.find_first_not_of(" \n"));
  text.erase(std::min(text.find('\n'), text.size()));
  return text;
}

// What libvips said last, in one line, and forgotten.
std::string vips_complaint() {
  std::string text = first_line(vips_error_buffer());
  vips_error_clear();
  return text;
}

std::string complaint(const VError& failure) {
  vips_error_clear();
  return first_line(failure.what());
}

bool blocked(const char* operation_name) {
  const GType type = g_type_from_name(operation_name);
  auto* operation = static_cast<VipsOperationClass*>(g_type_class_ref(type));
  const bool result = (operation->flags & VIPS_OPERATION_BLOCKED) != 0;
  g_type_class_unref(operation);
  return result;
}

void add_unique(std::string& list, const std::string& item) {
  if ((" " + list + ",").find(" " + item + ",") == std::string::npos) {
    list += (list.empty() ? "" : ", ") + item;
  }
}

// The file name suffixes of the loaders in use: ".jpg, .png, ...".
std::string readable_suffixes() {
  std::string list;
  vips_foreign_map(
      "VipsForeignLoad",
      [](void* loader_class, void* into, void*) -> void* {
        auto* loader = static_cast<VipsForeignClass*>(loader_class);
        if (loader->suffs != nullptr && !blocked(G_OBJECT_CLASS_NAME(loader))) {
          for (const char** suffix = loader->suffs; *suffix != nullptr; ++suffix) {
            add_unique(*static_cast<std::string*>(into), *suffix);
          }
        }
        return nullptr;
      },
      &list, nullptr);
  return list;
}

// The formats written: those a picture viewer opens.
constexpr std::string_view kPictureSavers[] = {
    "VipsForeignSaveJpeg", "VipsForeignSavePng",  "VipsForeignSaveWebp", "VipsForeignSaveTiff",
    "VipsForeignSaveCgif", "VipsForeignSaveHeif", "VipsForeignSaveJxl"};

bool picture_saver(std::string_view saver) {
  return std::any_of(std::begin(kPictureSavers), std::end(kPictureSavers),
                     [&](std::string_view family) { return saver.starts_with(family); });
}

std::string writable_suffixes() {
  std::string list;
  for (const std::string_view family : kPictureSavers) {
    const GType type = g_type_from_name((std::string(family) + "File").c_str());
    if (type == 0) {
      continue;  // not in this build of libvips
    }
    const auto* saver = static_cast<VipsForeignClass*>(g_type_class_ref(type));
    for (const char** suffix = saver->suffs; suffix != nullptr && *suffix != nullptr; ++suffix) {
      add_unique(list, *suffix);
    }
    g_type_class_unref(const_cast<VipsForeignClass*>(saver));
  }
  return list;
}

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

// A plane of the stored picture turned upright as EXIF orientation 2 to 8
// says (mirrored, turned, or both).
std::vector<std::uint8_t> upright_plane(const std::vector<std::uint8_t>& stored,
                                        std::size_t stored_columns, std::size_t stored_rows,
                                        int orientation) {
  const auto w = static_cast<std::ptrdiff_t>(stored_columns);
  const auto h = static_cast<std::ptrdiff_t>(stored_rows);
  std::vector<std::uint8_t> upright = new_plane(stored.size(), 0);
  const std::uint8_t* sample = stored.data();
  for (std::ptrdiff_t y = 0; y < h; ++y) {
    // Where stored pixel (x, y) goes: start + x * step.
    std::ptrdiff_t start = y * w;
    std::ptrdiff_t step = 1;
    switch (orientation) {
      case 2:
        start = y * w + w - 1, step = -1;
        break;
      case 3:
        start = (h - 1 - y) * w + w - 1, step = -1;
        break;
      case 4:
        start = (h - 1 - y) * w, step = 1;
        break;
      case 5:
        start = y, step = h;
        break;
      case 6:
        start = h - 1 - y, step = h;
        break;
      case 7:
        start = (w - 1) * h + h - 1 - y, step = -h;
        break;
      case 8:
        start = (w - 1) * h + y, step = -h;
        break;
      default:
        break;
    }
    for (std::ptrdiff_t x = 0, i = start; x < w; ++x, i += step) {
      upright[static_cast<std::size_t>(i)] = *sample++;
    }
  }
  return upright;
}

struct ProgressHook {
  ProgressHook(const VImage& image, const Progress& progress) : progress_(progress) {
    if (!progress_) {
      return;
    }
    vips_image_set_progress(image.get_image(), TRUE);
    g_signal_connect(image.get_image(), "eval", G_CALLBACK(&ProgressHook::on_eval), this);
  }

  static void on_eval(VipsImage*, VipsProgress* state, ProgressHook* hook) {
    if (state->percent != hook->last_) {
      hook->last_ = state->percent;
      hook->progress_(state->percent);
    }
  }

  const Progress& progress_;
  int last_ = -1;
};

// The output's name, its saver's options and what the saver can hold.
struct OutputFile {
  fs::path path;
  std::string options;  // "[Q=90]" or empty
  bool png = false;
  bool keeps_alpha = false;
};

OutputFile output_file(const std::string& name) {
  start_vips();
  OutputFile output;
  std::unique_ptr<char, decltype(&g_free)> file(vips_filename_get_filename(name.c_str()), g_free);
  std::unique_ptr<char, decltype(&g_free)> options(vips_filename_get_options(name.c_str()), g_free);
  output.path = file.get();
  output.options = options.get();
  if (output.path.empty()) {
    throw PictureError("no file name to write the picture to");
  }
  const fs::path folder = output.path.has_parent_path() ? output.path.parent_path() : ".";
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw PictureError("cannot write " + output.path.string() + ": the folder " + folder.string() +
                       " does not exist");
  }
  if (fs::is_directory(output.path, error)) {
    throw PictureError("cannot write " + output.path.string() + ": it is a folder");
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw PictureError("cannot write " + output.path.string() + ": the folder " + folder.string() +
                       " is not writable");
  }
  const char* saver = vips_foreign_find_save(output.path.c_str());
  if (saver == nullptr || !picture_saver(saver)) {
    vips_error_clear();
    throw PictureError("cannot write " + output.path.string() +
                       ": its extension names no format brelmo_sim writes (" + writable_suffixes() +
                       ")");
  }
  const GType type = g_type_from_name(saver);
  const auto* saver_class = static_cast<VipsForeignSaveClass*>(g_type_class_ref(type));
  output.keeps_alpha = saver_class->saveable == VIPS_SAVEABLE_RGBA ||
                       saver_class->saveable == VIPS_SAVEABLE_RGBA_ONLY ||
                       saver_class->saveable == VIPS_SAVEABLE_ANY;
  g_type_class_unref(const_cast<VipsForeignSaveClass*>(saver_class));
  output.png = std::string_view(saver).starts_with("VipsForeignSavePng");

  return output;
}

// A file beside the target that becomes the target only when it is whole.
class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& target) {
    std::string name =
        (target.has_parent_path() ? target.parent_path() / "" : fs::path()).string() + "." +
        target.stem().string() + "-XXXXXX" + target.extension().string();
    const int descriptor =
        mkstemps(name.data(), static_cast<int>(target.extension().string().size()));
    if (descriptor < 0) {
      throw PictureError("cannot write " + target.string() + ": " + std::strerror(errno));
    }
    // The saver opens the file by name; as a new file would, this one gets
    // the permissions that the user's umask leaves.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    path_ = name;
  }
  ~TemporaryFile() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const fs::path& path() const { return path_; }

  void become(const fs::path& target) {
    std::error_code error;
    fs::rename(path_, target, error);
    if (error) {
      throw PictureError("cannot write " + target.string() + ": " + error.message());
    }
    path_.clear();
  }

 private:
  fs::path path_;
};

VImage plane_image(const std::vector<std::uint8_t>& samples, const Picture& picture) {
  // libvips only reads it: the wrapper is an input of the save.
  return VImage::new_from_memory(const_cast<std::uint8_t*>(samples.data()), samples.size(),
                                 static_cast<int>(picture.columns), static_cast<int>(picture.rows),
                                 1, VIPS_FORMAT_UCHAR);
}

Picture decode(const VImage& stored, const std::string& name, const Progress& progress);

}  // namespace

Picture read_picture(const std::string& path, const Progress& progress) {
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

namespace {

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

void check_writable(const std::string& path) {
  // Only making a file there shows that one can be made (permissions,
  // read-only file systems, quotas).
  const TemporaryFile trial(output_file(path).path);
}

void write_picture(const Picture& picture, const std::string& path, const Progress& progress) {
  const OutputFile output = output_file(path);
  TemporaryFile temporary(output.path);
  try {
    VImage image =
        VImage::bandjoin({plane_image(picture.red, picture), plane_image(picture.green, picture),
                          plane_image(picture.blue, picture)});
    if (picture.has_alpha && output.keeps_alpha) {
      image = image.bandjoin(plane_image(picture.alpha, picture));
    }
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const ProgressHook hook(image, progress);
    // zlib's fastest level with the sub filter writes a photograph about
    // five times as fast as libvips' default (level 6, no filter), and
    // smaller; the path's own options come after these and win.
    const std::string options =
        output.png ? "[compression=1,filter=sub" +
                         (output.options.empty() ? "]" : "," + output.options.substr(1))
                   : output.options;
    image.write_to_file((temporary.path().string() + options).c_str());
  } catch (const VError& failure) {
    throw PictureError("cannot write " + output.path.string() + ": " + complaint(failure));
  }
  temporary.become(output.path);
}

void stop_picture_library() {
  if (vips_started()) {
    vips_shutdown();
  }
}

}  // namespace brelmo::sim
