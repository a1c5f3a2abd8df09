// What the picture file code shares about libvips: starting it once, its
// complaints in one line, and its progress signal.
#pragma once

#include <string>
#include <vips/vips8>

#include "sim/files/progress.hpp"

namespace brelmo::sim {

// Starts libvips once per process, with the loaders a picture from anywhere
// may use; throws PictureError when it cannot start.
void start_vips();

// What libvips said last, in one line, and forgotten.
std::string vips_complaint();
std::string complaint(const vips::VError& failure);

// Whether libvips refuses to run the operation (a loader or saver) here.
bool blocked(const char* operation_name);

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
