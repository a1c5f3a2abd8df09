#include "sim/files/write/saver_options.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "sim/files/base/formats.hpp"
#include "sim/files/base/vips_support.hpp"
#include "sim/files/base/write_options.hpp"
#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

using vips::VImage;
using vips::VOption;

// What photographers and their tools usually save at; libvips' automatic
// chroma subsampling stops at this quality, so the colours stay whole.
constexpr int kJpegQuality = 90;

// Below it, libvips 8.14 asks libjxl for a distance beyond 25, which
// libjxl refuses on standard error and ignores.
constexpr int kLeastJxlQuality = 5;

// GLib's complaints while options are set (a value out of its range is
// refused with a warning, not an error): collected for this thread while
// a Complaints lives, and never printed.
thread_local std::string* complaints = nullptr;

class Complaints {
 public:
  Complaints() {
    static const guint handler = g_log_set_handler(
        "GLib-GObject",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL |
                                    G_LOG_FLAG_RECURSION),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
          if (complaints != nullptr && complaints->empty()) {
            *complaints = message;
          }
        },
        nullptr);
    static_cast<void>(handler);
    complaints = &text_;
  }
  ~Complaints() { complaints = nullptr; }
  Complaints(const Complaints&) = delete;
  Complaints& operator=(const Complaints&) = delete;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

SaverOperation new_operation(const Saver& saver) {
  VipsOperation* operation = vips_operation_new(saver.type.c_str());
  if (operation == nullptr) {
    throw PictureError("libvips has no " + saver.type + " (" + vips_complaint() + ")");
  }
  return SaverOperation(operation);
}

// "value 1000 of type 'gint' is invalid or out of range for property 'Q' of
// type 'gint'" says it, and more, in GLib's words.
std::string shortened(std::string text) {
  const std::size_t of_type = text.rfind(" of type ");
  if (of_type != std::string::npos && text.find("property") < of_type) {
    text.erase(of_type);
  }
  return text;
}

void set_user_options(VipsOperation* operation, const std::string& user_options,
                      const std::string& shown) {
  if (user_options.empty()) {
    return;
  }
  const Complaints glib;
  const int failed = vips_object_set_from_string(VIPS_OBJECT(operation), user_options.c_str());
  std::string reason = failed != 0 ? vips_complaint() : shortened(glib.text());
  const std::string nickname = std::string(VIPS_OBJECT_GET_CLASS(operation)->nickname) + ": ";
  if (reason.starts_with(nickname)) {
    reason.erase(0, nickname.size());
  }
  if (failed != 0 || !glib.text().empty()) {
    if (reason.empty()) {
      reason = "libvips does not take them";
    }
    throw PictureError("cannot write " + shown + ": the options " + user_options +
                       " are wrong: " + reason);
  }
}

bool is_set(VipsOperation* operation, const char* name) {
  return vips_object_argument_isset(VIPS_OBJECT(operation), name) != 0;
}

}  // namespace

void OperationDeleter::operator()(VipsOperation* operation) const {
  vips_object_unref_outputs(VIPS_OBJECT(operation));
  g_object_unref(operation);
}

Saver find_saver(const std::string& name, bool in_memory, const std::string& shown) {
  start_vips();
  // ".jpg" alone is a name without an extension to std::filesystem.
  std::string suffix = in_memory ? name : std::filesystem::path(name).extension().string();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
  const bool avif = suffix == ".avif";
  const char* type = in_memory ? vips_foreign_find_save_buffer(avif ? ".heif" : suffix.c_str())
                               : vips_foreign_find_save(name.c_str());
  const FormatTraits* format = type == nullptr ? nullptr : written_format(type, suffix);
  if (format == nullptr) {
    vips_error_clear();
    throw PictureError("cannot write " + shown + ": its extension names no format brelmo_sim " +
                       "writes (" + writable_suffixes() + ")");
  }
  Saver saver;
  saver.type = type;
  saver.format = format->format;
  saver.keeps_alpha = saver_keeps_alpha(type);
  saver.missing.exif = format->exif_by_exiv2;
  saver.missing.iptc = format->iptc_by_exiv2;
  saver.resolution_in_exif = format->resolution_in_exif;
  return saver;
}

SaverOperation saver_operation(const Saver& saver, const std::string& user_options,
                               const WriteOptions& options, const Picture::Metadata& metadata,
                               const std::string& shown, bool& stripped) {
  SaverOperation operation = new_operation(saver);
  VipsOperation* saving = operation.get();
  set_user_options(saving, user_options, shown);

  std::unique_ptr<VOption> defaults(VImage::option());
  const auto unless_set = [&](const char* name, auto value) {
    if (!is_set(saving, name)) {
      defaults->set(name, value);
    }
  };
  if (options.strip) {
    unless_set("strip", true);
  }
  switch (saver.format) {
    case Format::jpeg:
      // libvips cannot tell the input's JPEG quality: the default is ours.
      unless_set("Q", options.quality > 0 ? options.quality : kJpegQuality);
      break;
    case Format::png:
      // zlib's fastest level with the sub filter writes a photograph about
      // five times as fast as libvips' default (level 6, no filter), and
      // smaller.
      unless_set("compression", 1);
      unless_set("filter", static_cast<int>(VIPS_FOREIGN_PNG_FILTER_SUB));
      break;
    case Format::tiff:
      unless_set("compression", static_cast<int>(VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
      unless_set("resunit", static_cast<int>(metadata.resolution_unit == "cm"
                                                 ? VIPS_FOREIGN_TIFF_RESUNIT_CM
                                                 : VIPS_FOREIGN_TIFF_RESUNIT_INCH));
      break;
    case Format::avif:
      unless_set("compression", static_cast<int>(VIPS_FOREIGN_HEIF_COMPRESSION_AV1));
      [[fallthrough]];
    case Format::webp:
    case Format::heif:
    case Format::jxl:
      if (options.quality > 0) {
        unless_set("Q", options.quality);
      }
      break;
    case Format::gif:
      break;
  }
  {
    const Complaints glib;
    defaults->set_operation(saving);
    if (!glib.text().empty()) {
      throw PictureError("cannot write " + shown + ": " + shortened(glib.text()));
    }
  }
  gboolean strip = FALSE;
  g_object_get(saving, "strip", &strip, nullptr);
  stripped = strip != FALSE;
  return operation;
}

void run_saver(SaverOperation operation, VOption* arguments, const std::string& shown) {
  std::unique_ptr<VOption> owned(arguments);
  owned->set_operation(operation.get());
  VipsOperation* built = operation.release();
  if (vips_cache_operation_buildp(&built) != 0) {
    const SaverOperation failed(built);
    std::string reason = vips_complaint();
    throw PictureError("cannot write " + shown + ": " +
                       (reason.empty() ? std::string("libvips could not save it") : reason));
  }
  const SaverOperation done(built);
  owned->get_operation(built);
}

// The saver that writes the same format to a target, for a trial in
// memory; empty when libvips has none.
static std::string target_saver(const Saver& saver) {
  if (saver.type.ends_with("Target")) {
    return saver.type;
  }
  const auto* foreign =
      static_cast<VipsForeignClass*>(g_type_class_ref(g_type_from_name(saver.type.c_str())));
  const char* suffix = saver.format == Format::avif ? ".heif"
                       : foreign->suffs != nullptr  ? foreign->suffs[0]
                                                    : "";
  const char* target = vips_foreign_find_save_target(suffix);
  g_type_class_unref(const_cast<VipsForeignClass*>(foreign));
  if (target == nullptr) {
    vips_error_clear();
    return {};
  }
  return target;
}

void check_options(const Saver& saver, const std::string& user_options, const WriteOptions& options,
                   const std::string& shown) {
  if (options.quality < 0 || options.quality > 100) {
    throw PictureError("the quality must be from 1 to 100, not " + std::to_string(options.quality));
  }
  Saver trial = saver;
  trial.type = target_saver(saver);
  if (trial.type.empty()) {
    trial.type = saver.type;
  }
  bool stripped = false;
  SaverOperation operation =
      saver_operation(trial, user_options, options, Picture::Metadata{}, shown, stripped);
  if (saver.format == Format::jxl && !is_set(operation.get(), "distance")) {
    int quality = 0;
    g_object_get(operation.get(), "Q", &quality, nullptr);
    if (quality < kLeastJxlQuality) {
      throw PictureError("cannot write " + shown + ": JPEG XL is written at a quality of " +
                         std::to_string(kLeastJxlQuality) + " or more");
    }
  }
  if (user_options.empty() || !trial.type.ends_with("Target")) {
    return;  // the defaults are known to work
  }
  // Some values are refused only when the saver runs: tried on a one-pixel
  // picture written to memory.
  const VImage pixel = VImage::black(1, 1, VImage::option()->set("bands", 3))
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  vips::VTarget memory = vips::VTarget::new_to_memory();
  try {
    run_saver(std::move(operation), VImage::option()->set("in", pixel)->set("target", memory),
              shown);
  } catch (const PictureError& failure) {
    // Told in libvips' words, less the memory it was trying to write to.
    std::string reason = failure.what();
    reason.erase(0, reason.find(": ") + 2);
    if (reason.ends_with(" to target target")) {
      reason.erase(reason.size() - std::string_view(" to target target").size());
    }
    throw PictureError("cannot write " + shown + ": the options " + user_options +
                       " do not work: " + reason);
  }
}

void check_dimensions(Format format, std::size_t columns, std::size_t rows,
                      const std::string& shown) {
  const std::size_t widest = traits(format).widest;
  if (widest != 0 && std::max(columns, rows) > widest) {
    throw PictureError("cannot write " + shown + ": the picture is " + std::to_string(columns) +
                       " x " + std::to_string(rows) + " pixels, and its format holds at most " +
                       std::to_string(widest) + " on either side");
  }
}

}  // namespace brelmo::sim
