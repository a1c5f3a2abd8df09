// Feeds its input to the picture reader as the bytes of a file, whatever
// format they hold (JPEG, PNG, TIFF, WebP, GIF, HEIF/AVIF, JPEG XL).
// Beyond the sanitizers and libFuzzer's memory limit, it checks that a
// picture read successfully has four planes of the size it claims and a
// warning of one line.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "library_setup.hpp"
#include "sim/files/base/library_messages.hpp"
#include "sim/files/read/picture_reader.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "oracle: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_up_libraries_for_fuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small pictures only: the work per input stays short, and what matters
  // is every path through the container, not the size of the planes.
  const brelmo::sim::ReadLimits limits{.max_pixels = 4'000'000};
  try {
    const brelmo::sim::Picture picture =
        brelmo::sim::read_picture_bytes(std::span(data, size), "input", {}, limits);
    const std::size_t count = picture.columns * picture.rows;
    if (count == 0 || count > limits.max_pixels) {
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
  } catch (const brelmo::sim::PictureError& error) {
    const std::string_view text = error.what();
    if (text.empty() || text.ends_with(": ") || text.find('\n') != std::string_view::npos) {
      fault("an empty reason, or one of more than one line");
    }
  }
  return 0;
}
