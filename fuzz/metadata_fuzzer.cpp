// Feeds its input to brelmo_sim's whole way through a photo's metadata:
// the bytes are read as a picture file (EXIF, XMP, IPTC, ICC and resolution
// taken from it), a picture read successfully is written out with its
// metadata, in the input's own format or one other as the input's last byte
// chooses, and the written file is read back.
// The oracle, beyond the sanitizers, libFuzzer's memory limit and its time
// limit: every picture read has four planes of the size it claims and a
// warning of one line, every failure a reason of one line, a written file
// reads back with the same width and height, and the blocks it carries stay
// within what the reader keeps.
#include <glib.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library_setup.hpp"
#include "sim/files/base/library_messages.hpp"
#include "sim/files/base/vips_support.hpp"
#include "sim/files/metadata/metadata_limits.hpp"
#include "sim/files/read/picture_reader.hpp"
#include "sim/files/write/picture_writer.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"

namespace {

namespace fs = std::filesystem;
using brelmo::sim::Picture;
using brelmo::sim::PictureError;

// Small pictures only (the seeds are 16 x 8): the work per input stays
// short, and what matters here is the metadata, not the size of the planes.
const brelmo::sim::ReadLimits kLimits{.max_pixels = 65'536};

// The most a written file may carry of each block: what the reader keeps
// (beyond these, it would leave a block of our own file out).
const brelmo::sim::MetadataBounds kBounds = brelmo::sim::metadata_bounds(kLimits);
// Only libvips' own sRGB profile (7 KB) is written, never the input's.
constexpr std::size_t kMostProfile = 16'384;

// The formats a picture may be written in besides its own, one of them
// chosen by the input's last byte; its other values choose the input's own.
constexpr std::string_view kOtherFormats[] = {".jpg", ".png", ".tif", ".webp", ".gif"};
constexpr std::size_t kChoices = 8;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "oracle: %s\n", what);
  std::abort();
}

// A folder of its own in memory (/dev/shm where there is one) for the
// input and the files written, removed when the fuzzer ends.
class Scratch {
 public:
  Scratch() {
    const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    std::string folder = (base / "metadata_fuzzer.XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
      fault("no scratch folder");
    }
    folder_ = folder;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path operator/(std::string_view leaf) const { return folder_ / leaf; }

 private:
  fs::path folder_;
};

const Scratch& scratch() {
  static const Scratch folder;
  return folder;
}

// The input's format as libvips tells it from the bytes, as a suffix that
// the writer takes; empty for one it does not write.
std::string_view own_format(const std::uint8_t* data, std::size_t size) {
  const char* loader = vips_foreign_find_load_buffer(data, size);
  vips_error_clear();
  if (loader == nullptr) {
    return {};
  }
  const std::string_view name(loader);
  if (name.starts_with("heif")) {
    const bool avif = size >= 12 && std::string_view(reinterpret_cast<const char*>(data) + 8, 4) ==
                                        std::string_view("avif");
    return avif ? ".avif" : ".heic";
  }
  for (const auto& [prefix, suffix] :
       {std::pair{"jpeg", ".jpg"}, std::pair{"png", ".png"}, std::pair{"tiff", ".tif"},
        std::pair{"webp", ".webp"}, std::pair{"gif", ".gif"}, std::pair{"jxl", ".jxl"}}) {
    if (name.starts_with(prefix)) {
      return suffix;
    }
  }
  return {};
}

// From memory where the format allows, which spares the sniffing of every
// loader over a file; a TIFF from a file, as its EXIF is read from there.
Picture read(std::span<const std::uint8_t> bytes, std::string_view suffix, const fs::path& file) {
  if (suffix == ".tif") {
    return brelmo::sim::read_picture(file.string(), {}, kLimits);
  }
  return brelmo::sim::read_picture_bytes(bytes, file.filename().string(), {}, kLimits);
}

std::vector<std::uint8_t> contents(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void check_reason(const PictureError& error) {
  const std::string_view text = error.what();
  if (text.empty() || text.ends_with(": ") || text.find('\n') != std::string_view::npos) {
    fault("an empty reason, or one of more than one line");
  }
}

void check_picture(const Picture& picture) {
  const std::size_t count = picture.columns * picture.rows;
  if (count == 0 || count > kLimits.max_pixels) {
    fault("a picture read without pixels, or more than the limit");
  }
  for (const auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    if (plane->size() != count) {
      fault("a plane of another size than the picture");
    }
  }
  if (picture.warning.find('\n') != std::string::npos) {
    fault("a warning of more than one line");
  }
}

// The blocks in the written file as libvips finds them, whatever the reader
// would keep of them.
void check_blocks(const fs::path& written) {
  VipsImage* image = vips_image_new_from_file(written.c_str(), nullptr);
  if (image == nullptr) {
    vips_error_clear();
    fault("libvips cannot open a written file");
  }
  for (const auto& [name, most] :
       {std::pair{VIPS_META_EXIF_NAME, kBounds.bytes(brelmo::sim::BlockKind::exif)},
        std::pair{VIPS_META_XMP_NAME, kBounds.bytes(brelmo::sim::BlockKind::xmp)},
        std::pair{VIPS_META_IPTC_NAME, kBounds.bytes(brelmo::sim::BlockKind::iptc)},
        std::pair{VIPS_META_ICC_NAME, std::uint64_t{kMostProfile}}}) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (vips_image_get_typeof(image, name) != 0 &&
        vips_image_get_blob(image, name, &data, &size) == 0 && size > most) {
      g_object_unref(image);
      fault("a written file carries a block larger than its bound");
    }
  }
  g_object_unref(image);
}

// Writes the picture in a format, reads the file back and checks it.
void write_and_read_back(const Picture& picture, std::string_view suffix) {
  const fs::path written = scratch() / ("written" + std::string(suffix));
  try {
    brelmo::sim::write_picture(picture, written.string());
  } catch (const PictureError& error) {
    check_reason(error);  // a picture that the format cannot hold
    return;
  }
  Picture back;
  try {
    back = read(contents(written), suffix, written);
  } catch (const PictureError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    fault("a written file does not read back");
  }
  check_picture(back);
  if (back.columns != picture.columns || back.rows != picture.rows) {
    fault("a written file reads back with another width or height");
  }
  check_blocks(written);
  fs::remove(written);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_up_libraries_for_fuzzing();
  brelmo::sim::start_vips();
  scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view own = size != 0 ? own_format(data, size) : std::string_view();
  const fs::path input = scratch() / "input";
  if (own == ".tif") {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file.flush()) {
      fault("the input cannot be written to the scratch folder");
    }
  }
  Picture picture;
  try {
    picture = read(bytes, own, input);
  } catch (const PictureError& error) {
    check_reason(error);
    return 0;
  }
  check_picture(picture);
  const std::size_t choice = data[size - 1] % kChoices;
  const std::string_view format = choice < std::size(kOtherFormats) ? kOtherFormats[choice] : own;
  write_and_read_back(picture, format.empty() ? kOtherFormats[0] : format);
  return 0;
}
