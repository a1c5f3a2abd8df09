// What the picture file code shares about libvips, and all it knows of
// one version of libvips: starting it once, its complaints in one line,
// what its savers keep, the JPEG loader's warnings, and its progress
// signal.
#pragma once

#include <string>
#include <vips/vips8>

// The savers' classes, the JPEG loader's error prefix and the loaders
// blocked for untrusted files are those of libvips 8.14 and later 8.x.
#if VIPS_MAJOR_VERSION != 8 || VIPS_MINOR_VERSION < 14
#error "brelmo_sim is built with libvips 8.14 or a later 8.x"
#endif

#include "sim/files/base/progress.hpp"

namespace brelmo::sim {

// Starts libvips once per process, with the loaders a picture from anywhere
// may use; throws PictureError when it cannot start.
void start_vips();
// Gives back what start_vips took, if it ran; once, at the very end.
void stop_vips();

// What libvips said last, in one line, and forgotten.
std::string vips_complaint();
std::string complaint(const vips::VError& failure);

// Whether libvips refuses to run the operation (a loader or saver) here.
bool blocked(const char* operation_name);

// Whether the libvips saver class ("VipsForeignSavePngFile") writes an
// alpha channel.
bool saver_keeps_alpha(const char* saver_type);

// The warning the JPEG loader left among libvips' error messages while
// reading a picture it could decode past damage ("Corrupt JPEG data: 3
// extraneous bytes before marker 0xda"): the last such line, without its
// prefix; empty when there was none. The messages are forgotten.
std::string jpeg_warning();

// Reports an image's percent done to `progress` while it is computed; the
// signal is disconnected when the hook goes.
class ProgressHook {
 public:
  ProgressHook(const vips::VImage& image, const Progress& progress);
  ~ProgressHook();
  ProgressHook(const ProgressHook&) = delete;
  ProgressHook& operator=(const ProgressHook&) = delete;

 private:
  static void on_eval(VipsImage* image, VipsProgress* state, ProgressHook* hook);

  VipsImage* image_ = nullptr;
  gulong handler_ = 0;
  const Progress& progress_;
  int last_ = -1;
};

}  // namespace brelmo::sim
