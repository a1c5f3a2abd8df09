// Writing a picture file from the planes, through single-band wrappers
// that the saver interleaves as it goes: no interleaved copy of the whole
// picture exists. A temporary file beside the target becomes the target
// only when it is whole, metadata and all. A name that is only an
// extension (".jpg", as vips takes it) writes to standard output: the
// whole file is made in memory first (TIFF needs to seek, Exiv2 works on
// a whole file, and a failure must leave nothing half-written there).
#include "sim/files/write/picture_writer.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "sim/files/base/vips_support.hpp"
#include "sim/files/metadata/metadata.hpp"
#include "sim/files/write/png_chunks.hpp"
#include "sim/files/write/saver_options.hpp"
#include "sim/files/write/standard_output.hpp"
#include "sim/files/write/temporary_file.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"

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

// While it lives, a write to a pipe whose reader has gone fails with EPIPE
// in this thread instead of ending the process with SIGPIPE.
class BrokenPipeAsError {
 public:
  BrokenPipeAsError() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~BrokenPipeAsError() {
    sigset_t pending;
    sigpending(&pending);
    if (!already_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);  // the signal our write raised
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  BrokenPipeAsError(const BrokenPipeAsError&) = delete;
  BrokenPipeAsError& operator=(const BrokenPipeAsError&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  bool already_pending_ = false;
};

void write_all(int descriptor, const void* data, std::size_t size) {
  const BrokenPipeAsError pipe;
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

std::string saved_in_memory(SaverOperation saver, const VImage& image, const std::string& shown) {
  VipsBlob* written = nullptr;
  run_saver(std::move(saver), VImage::option()->set("in", image)->set("buffer", &written), shown);
  const std::unique_ptr<VipsBlob, decltype(&unref_blob)> blob(written, unref_blob);
  if (!blob) {
    throw PictureError("cannot write " + shown + ": libvips wrote nothing");
  }
  std::size_t size = 0;
  const auto* data = static_cast<const char*>(vips_blob_get(blob.get(), &size));
  return {data, size};
}

std::string with_separators(std::size_t number) {
  std::string digits = std::to_string(number);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

// A JPEG holds each block in one segment of at most 65,533 bytes (libvips
// writes no extended XMP): a larger block is left out, and said so in the
// returned line (empty when all fit).
std::string fit_jpeg_segments(OutgoingMetadata& metadata) {
  constexpr std::size_t kSegment = 65533;
  constexpr std::size_t kXmpHeader = 29;  // "http://ns.adobe.com/xap/1.0/" and a NUL
  struct Block {
    const char* name;
    std::string& data;
    std::size_t header;
  };
  std::vector<std::string> dropped;
  for (const Block& block :
       {Block{"EXIF", metadata.exif, 0}, Block{"XMP", metadata.xmp, kXmpHeader},
        Block{"IPTC", metadata.iptc, 0}}) {
    if (block.data.size() + block.header > kSegment) {
      dropped.push_back("the " + std::string(block.name) + " block (" +
                        with_separators(block.data.size()) + " bytes)");
      block.data.clear();
    }
  }
  if (dropped.empty()) {
    return {};
  }
  std::string blocks = dropped.front();
  for (std::size_t i = 1; i < dropped.size(); ++i) {
    blocks += (i + 1 == dropped.size() ? " and " : ", ") + dropped[i];
  }
  return blocks + (dropped.size() == 1 ? " is" : " are") +
         " left out: a JPEG holds at most 65,533 bytes of each";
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

std::string write_picture(const Picture& picture, const std::string& path, const Progress& progress,
                          const WriteOptions& options) {
  const Output output = output_of(path);
  check_dimensions(output.saver.format, picture.columns, picture.rows, output.shown);
  bool stripped = false;
  SaverOperation saver = saver_operation(output.saver, output.options, options, picture.metadata,
                                         output.shown, stripped);
  OutgoingMetadata metadata = outgoing_metadata(picture, !stripped);
  if (!stripped && output.saver.resolution_in_exif && metadata.exif.empty() &&
      metadata.resolution_given) {
    metadata.exif = resolution_exif(metadata);
  }
  std::string warning = metadata.exif_entries_left_out
                            ? "the EXIF entries that made its block larger than 64 KB are left out"
                            : "";
  if (output.saver.format == Format::jpeg) {
    const std::string dropped = fit_jpeg_segments(metadata);
    warning += (warning.empty() || dropped.empty() ? "" : "; ") + dropped;
  }
  MissingBlocks missing;
  missing.exif =
      output.saver.missing.exif && (!metadata.exif.empty() || output.saver.format == Format::webp);
  missing.iptc = output.saver.missing.iptc && metadata.iptc_records != nullptr;
  const bool png_exif = output.saver.format == Format::png && !metadata.exif.empty();
  const auto adding_blocks = [&](auto add) {
    try {
      return add();
    } catch (const PictureError& failure) {
      throw PictureError("cannot write " + output.shown + ": " + failure.what());
    }
  };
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
    if (output.file.empty()) {
      std::string file = saved_in_memory(std::move(saver), image, output.shown);
      if (missing.any()) {
        file =
            adding_blocks([&] { return add_blocks(file.data(), file.size(), metadata, missing); });
      }
      if (png_exif) {
        drop_late_exif(file);
      }
      write_all(STDOUT_FILENO, file.data(), file.size());
    } else {
      TemporaryFile temporary(folder_of(output.file), output.file);
      run_saver(std::move(saver),
                VImage::option()->set("in", image)->set("filename", temporary.path().c_str()),
                output.shown);
      adding_blocks([&] {
        if (missing.any()) {
          add_blocks(temporary.path().string(), metadata, missing);
        }
        if (png_exif) {
          drop_late_exif(temporary.path());
        }
      });
      temporary.become(output.file);
    }
  } catch (const VError& failure) {
    throw PictureError("cannot write " + output.shown + ": " + complaint(failure));
  }
  return warning.empty() ? warning : output.shown + ": " + warning;
}

}  // namespace brelmo::sim
