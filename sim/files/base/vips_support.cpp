#include "sim/files/base/vips_support.hpp"

#include <algorithm>
#include <string_view>

#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

bool& vips_started() {
  static bool started = false;
  return started;
}

// The first line, unless a later one gives the system's cause ("unix
// error: No space left on device"): that says more than "write error", and
// names no file (the first line may name a temporary one).
std::string first_line(std::string text) {
  constexpr std::string_view kSystemCause = "unix error: ";
  if (const std::size_t cause = text.find(std::string("\n") + kSystemCause.data());
      cause != std::string::npos) {
    text.erase(0, cause + 1 + kSystemCause.size());
  }
  text.erase(0, text.find_first_not_of(" \n"));
  text.erase(std::min(text.find('\n'), text.size()));
  return text;
}

}  // namespace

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

void stop_vips() {
  if (vips_started()) {
    vips_shutdown();
  }
}

std::string vips_complaint() {
  std::string text = first_line(vips_error_buffer());
  vips_error_clear();
  return text;
}

std::string complaint(const vips::VError& failure) {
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

bool saver_keeps_alpha(const char* saver_type) {
  const auto* saver =
      static_cast<VipsForeignSaveClass*>(g_type_class_ref(g_type_from_name(saver_type)));
  const bool keeps = saver->saveable == VIPS_SAVEABLE_RGBA ||
                     saver->saveable == VIPS_SAVEABLE_RGBA_ONLY ||
                     saver->saveable == VIPS_SAVEABLE_ANY;
  g_type_class_unref(const_cast<VipsForeignSaveClass*>(saver));
  return keeps;
}

std::string jpeg_warning() {
  constexpr std::string_view kPrefix = "VipsJpeg: ";
  const std::string text = vips_error_buffer();
  vips_error_clear();
  std::string warning;
  std::size_t at = 0;
  while ((at = text.find(kPrefix, at)) != std::string::npos) {
    at += kPrefix.size();
    warning = text.substr(at, text.find('\n', at) - at);
  }
  return warning;
}

ProgressHook::ProgressHook(const vips::VImage& image, const Progress& progress)
    : progress_(progress) {
  if (!progress_) {
    return;
  }
  image_ = image.get_image();
  vips_image_set_progress(image_, TRUE);
  handler_ = g_signal_connect(image_, "eval", G_CALLBACK(&ProgressHook::on_eval), this);
}

ProgressHook::~ProgressHook() {
  if (handler_ != 0) {
    g_signal_handler_disconnect(image_, handler_);
  }
}

void ProgressHook::on_eval(VipsImage*, VipsProgress* state, ProgressHook* hook) {
  if (state->percent != hook->last_) {
    hook->last_ = state->percent;
    hook->progress_(state->percent);
  }
}

}  // namespace brelmo::sim
