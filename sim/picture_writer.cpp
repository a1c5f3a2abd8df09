// Writing a picture file from the planes, through single-band wrappers
// that the saver interleaves as it goes: no interleaved copy of the whole
// picture exists. A temporary file beside the target becomes the target
// only when it is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "sim/formats.hpp"
#include "sim/picture.hpp"
#include "sim/vips_support.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;
using vips::VError;
using vips::VImage;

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

}  // namespace

void check_writable(const std::string& path, const WriteOptions&) {
  // Only making a file there shows that one can be made (permissions,
  // read-only file systems, quotas).
  const TemporaryFile trial(output_file(path).path);
}

void write_picture(const Picture& picture, const std::string& path, const Progress& progress,
                   const WriteOptions&) {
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

}  // namespace brelmo::sim
