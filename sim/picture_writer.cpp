// Writing a picture file from the planes, through single-band wrappers
// that the saver interleaves as it goes: no interleaved copy of the whole
// picture exists. A temporary file beside the target becomes the target
// only when it is whole, metadata and all. A name that is only an
// extension (".jpg", as vips takes it) writes to standard output.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "sim/metadata.hpp"
#include "sim/output_names.hpp"
#include "sim/picture.hpp"
#include "sim/saver_options.hpp"
#include "sim/temporary_file.hpp"
#include "sim/vips_support.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;
using vips::VError;
using vips::VImage;

// Where a picture goes, and how.
struct Output {
  std::string shown;    // for messages
  fs::path file;        // the file written, links followed; empty for standard output
  std::string options;  // the user's "[Q=90]", or empty
  Saver saver;
};

Output output_of(const std::string& name) {
  start_vips();
  Output output;
  const std::unique_ptr<char, decltype(&g_free)> file(vips_filename_get_filename(name.c_str()),
                                                      g_free);
  const std::unique_ptr<char, decltype(&g_free)> options(vips_filename_get_options(name.c_str()),
                                                         g_free);
  output.options = options.get();
  const std::string given = file.get();
  if (given.empty()) {
    throw PictureError("no file name to write the picture to");
  }
  if (is_standard_output(given)) {
    output.shown = "standard output";
    output.saver = find_saver(given, true, output.shown);
    return output;
  }
  output.shown = given;
  output.file = given;
  std::error_code error;
  if (fs::is_symlink(output.file, error)) {
    // As cp does: the file the link points to is written, the link stays.
    output.file = fs::canonical(output.file, error);
    if (error) {
      throw PictureError("cannot write " + given + ": it is a link to nothing");
    }
  }
  const fs::path folder = output.file.has_parent_path() ? output.file.parent_path() : ".";
  if (!fs::is_directory(folder, error)) {
    throw PictureError("cannot write " + given + ": the folder " + folder.string() +
                       " does not exist");
  }
  if (fs::is_directory(output.file, error)) {
    throw PictureError("cannot write " + given + ": it is a folder");
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw PictureError("cannot write " + given + ": the folder " + folder.string() +
                       " is not writable");
  }
  output.saver = find_saver(given, false, output.shown);
  return output;
}

fs::path folder_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

VImage plane_image(const std::vector<std::uint8_t>& samples, const Picture& picture) {
  // libvips only reads it: the wrapper is an input of the save.
  return VImage::new_from_memory(const_cast<std::uint8_t*>(samples.data()), samples.size(),
                                 static_cast<int>(picture.columns), static_cast<int>(picture.rows),
                                 1, VIPS_FORMAT_UCHAR);
}

void unref_blob(VipsBlob* blob) { vips_area_unref(VIPS_AREA(blob)); }

void write_all(int descriptor, const void* data, std::size_t size) {
  const auto* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(descriptor, next, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      throw PictureError(std::string("cannot write standard output: ") + std::strerror(errno));
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void check_writable(const std::string& path, const WriteOptions& options) {
  const Output output = output_of(path);
  check_options(output.saver, output.options, options, output.shown);
  if (output.file.empty()) {
    if (isatty(STDOUT_FILENO) != 0) {
      throw PictureError("standard output is a terminal: a picture is not written there");
    }
    return;
  }
  // Only making a file there shows that one can be made (permissions,
  // read-only file systems, quotas).
  const TemporaryFile trial(folder_of(output.file), output.file);
}

void check_fits(const std::string& path, std::size_t columns, std::size_t rows) {
  const Output output = output_of(path);
  check_dimensions(output.saver.format, columns, rows, output.shown);
}

void write_picture(const Picture& picture, const std::string& path, const Progress& progress,
                   const WriteOptions& options) {
  const Output output = output_of(path);
  check_dimensions(output.saver.format, picture.columns, picture.rows, output.shown);
  bool stripped = false;
  SaverOperation saver = saver_operation(output.saver, output.options, options, picture.metadata,
                                         output.shown, stripped);
  const OutgoingMetadata metadata = outgoing_metadata(picture, !stripped);
  MissingBlocks missing;
  missing.exif =
      output.saver.missing.exif && (!metadata.exif.empty() || output.saver.format == Format::webp);
  missing.iptc = output.saver.missing.iptc && !metadata.iptc_records.empty();
  try {
    VImage image =
        VImage::bandjoin({plane_image(picture.red, picture), plane_image(picture.green, picture),
                          plane_image(picture.blue, picture)});
    if (picture.has_alpha && output.saver.keeps_alpha) {
      image = image.bandjoin(plane_image(picture.alpha, picture));
    }
    image =
        with_metadata(image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                      metadata, output.saver.missing);
    const ProgressHook hook(image, progress);
    if (output.file.empty() && missing.any()) {
      // Exiv2 adds the blocks in memory; then the whole file goes out.
      const vips::VTarget memory = vips::VTarget::new_to_memory();
      run_saver(std::move(saver), VImage::option()->set("in", image)->set("target", memory),
                output.shown);
      VipsBlob* written = nullptr;
      g_object_get(memory.get_target(), "blob", &written, nullptr);
      const std::unique_ptr<VipsBlob, decltype(&unref_blob)> blob(written, unref_blob);
      std::size_t size = 0;
      const void* data = vips_blob_get(blob.get(), &size);
      std::string file;
      try {
        file = add_blocks(data, size, metadata, missing);
      } catch (const PictureError& failure) {
        throw PictureError("cannot write " + output.shown + ": " + failure.what());
      }
      write_all(STDOUT_FILENO, file.data(), file.size());
    } else if (output.file.empty()) {
      run_saver(std::move(saver),
                VImage::option()
                    ->set("in", image)
                    ->set("target", vips::VTarget::new_to_descriptor(STDOUT_FILENO)),
                output.shown);
    } else {
      TemporaryFile temporary(folder_of(output.file), output.file);
      run_saver(std::move(saver),
                VImage::option()->set("in", image)->set("filename", temporary.path().c_str()),
                output.shown);
      if (missing.any()) {
        try {
          add_blocks(temporary.path().string(), metadata, missing);
        } catch (const PictureError& failure) {
          throw PictureError("cannot write " + output.shown + ": " + failure.what());
        }
      }
      temporary.become(output.file);
    }
  } catch (const VError& failure) {
    throw PictureError("cannot write " + output.shown + ": " + complaint(failure));
  }
}

}  // namespace brelmo::sim
