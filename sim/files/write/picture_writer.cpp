// Writing a picture file from the planes, through single-band wrappers
// that the saver interleaves as it goes: no interleaved copy of the whole
// picture exists. A temporary file beside the target becomes the target
// only when it is whole, metadata and all. A stream (standard output, a
// FIFO, a device) gets the whole file made in memory first (TIFF needs to
// seek, Exiv2 works on a whole file, and a failure must leave nothing
// half-written there).
#include "sim/files/write/picture_writer.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "sim/files/base/shown_number.hpp"
#include "sim/files/base/vips_support.hpp"
#include "sim/files/metadata/outgoing_metadata.hpp"
#include "sim/files/write/output.hpp"
#include "sim/files/write/png_exif_chunk.hpp"
#include "sim/files/write/saver_options.hpp"
#include "sim/files/write/temporary_file.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;
using vips::VError;
using vips::VImage;

// "Exif\0\0", before the TIFF header of the EXIF block that libvips takes.
constexpr std::size_t kExifHeader = 6;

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

void write_all(int descriptor, const void* data, std::size_t size, const std::string& shown) {
  const BrokenPipeAsError pipe;
  const auto* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(descriptor, next, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      throw PictureError("cannot write " + shown + ": " + std::strerror(errno));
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

// A JPEG holds each block in one segment of at most 65,533 bytes (libvips
// writes no extended XMP): a larger block is left out, and said so in the
// returned line (empty when all fit).
std::string fit_segments(OutgoingMetadata& metadata, std::size_t segment) {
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
    if (block.data.size() + block.header > segment) {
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
  return blocks + (dropped.size() == 1 ? " is" : " are") + " left out: a JPEG holds at most " +
         with_separators(segment) + " bytes of each";
}

}  // namespace

std::string write_picture(const Picture& picture, const Output& output, const Progress& progress,
                          const WriteOptions& options) {
  const Output::Destination destination = output.destination();
  const Saver chosen = output.saver(destination);
  const FormatTraits& format = traits(chosen.format);
  const std::string& shown = output.shown();
  check_dimensions(chosen.format, picture.columns, picture.rows, shown);
  bool stripped = false;
  SaverOperation saver =
      saver_operation(chosen, output.options(), options, picture.metadata, shown, stripped);
  OutgoingMetadata metadata = outgoing_metadata(picture, !stripped);
  if (!stripped && chosen.resolution_in_exif && metadata.exif.empty() &&
      metadata.resolution_given) {
    metadata.exif = resolution_exif(metadata);
  }
  std::string warning = metadata.exif_entries_left_out
                            ? "the EXIF entries that made its block larger than 64 KB are left out"
                            : "";
  if (!stripped && format.rating_in_xmp) {
    rating_in_xmp(metadata);
  }
  if (format.block_segment != 0) {
    const std::string dropped = fit_segments(metadata, format.block_segment);
    warning += (warning.empty() || dropped.empty() ? "" : "; ") + dropped;
  }
  MissingBlocks missing;
  missing.exif = chosen.missing.exif && (!metadata.exif.empty() || format.saver_makes_up_exif);
  missing.iptc = chosen.missing.iptc && metadata.iptc_records != nullptr;
  const bool png_exif = format.exif_chunk_after && !metadata.exif.empty();
  const auto adding_blocks = [&](auto add) {
    try {
      return add();
    } catch (const PictureError& failure) {
      throw PictureError("cannot write " + shown + ": " + failure.what());
    }
  };
  try {
    VImage image =
        VImage::bandjoin({plane_image(picture.red, picture), plane_image(picture.green, picture),
                          plane_image(picture.blue, picture)});
    if (picture.has_alpha && chosen.keeps_alpha) {
      image = image.bandjoin(plane_image(picture.alpha, picture));
    }
    image =
        with_metadata(image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                      metadata, chosen.missing);
    const ProgressHook hook(image, progress);
    if (destination.kind != Output::Kind::kFile) {
      // Opened first, as a shell opens a redirection: a FIFO's reader then
      // sees the end of the stream when the picture cannot be made.
      const Descriptor stream = output.open_stream(destination);
      std::string file = saved_in_memory(std::move(saver), image, shown);
      if (missing.any()) {
        file =
            adding_blocks([&] { return add_blocks(file.data(), file.size(), metadata, missing); });
      }
      if (png_exif) {
        put_exif(file, std::string_view(metadata.exif).substr(kExifHeader));
      }
      write_all(stream.get(), file.data(), file.size(), shown);
    } else {
      TemporaryFile temporary(folder_of(destination.file), destination.file);
      run_saver(std::move(saver),
                VImage::option()->set("in", image)->set("filename", temporary.path().c_str()),
                shown);
      adding_blocks([&] {
        if (missing.any()) {
          add_blocks(temporary.path().string(), metadata, missing);
        }
        if (png_exif) {
          put_exif(temporary.path(), std::string_view(metadata.exif).substr(kExifHeader));
        }
      });
      temporary.become(destination.file);
    }
  } catch (const VError& failure) {
    throw PictureError("cannot write " + shown + ": " + complaint(failure));
  }
  return warning.empty() ? warning : shown + ": " + warning;
}

std::string write_picture(const Picture& picture, const std::string& name, const Progress& progress,
                          const WriteOptions& options) {
  return write_picture(picture, Output(name), progress, options);
}

}  // namespace brelmo::sim
