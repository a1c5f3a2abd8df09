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

#include "sim/files/library_messages.hpp"
#include "sim/files/picture_reader.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "oracle: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Sanitizer reports are written to standard error and must stay there.
  brelmo::sim::capture_library_messages(false);
  // One thread decodes: libvips' pool would only add start-up per input.
  setenv("VIPS_CONCURRENCY", "1", 0);
  // GLib's slices from malloc, where the sanitizers see each one (GNOME's
  // advice for leak checkers).
  setenv("G_SLICE", "always-malloc", 0);
  // libvips runs its workers in GLib's thread pool, which stops idle
  // threads and starts new ones. Kept instead: a thread that ended leaves
  // GLib's memory for it where the leak check may take it for a leak.
  g_thread_pool_set_max_unused_threads(-1);
  g_thread_pool_set_max_idle_time(0);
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
