// The libvips saver for an output and how it is set: the defaults a
// photographer accepts, the quality asked for, and the options the user
// wrote in brackets after the name ("toned.jpg[Q=95]"), which win. The
// user's options are parsed by libvips itself and tried on a one-pixel
// picture before any input is read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vips/vips8>

#include "sim/files/base/formats.hpp"
#include "sim/files/base/write_options.hpp"
#include "sim/files/metadata/outgoing_metadata.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

struct Saver {
  std::string type;  // the libvips saver class, for a file or for a target
  Format format = Format::png;
  bool keeps_alpha = false;
  // The blocks its libvips saver leaves out and Exiv2 can add.
  MissingBlocks missing;
  // The format has no field of its own for the resolution: its EXIF block
  // says it, made for it when the picture has none.
  bool resolution_in_exif = false;
};

// The saver for a file name such as "out/toned.jpg", or for only a suffix
// (".jpg") with in_memory: the saver that makes the whole file in memory.
// Told in messages as `shown`.
Saver find_saver(const std::string& name, bool in_memory, const std::string& shown);

// Fails, in one line that names `shown`, unless libvips takes the user's
// options (known names, values of their type and range) and writes a small
// picture with them and the defaults.
void check_options(const Saver& saver, const std::string& user_options, const WriteOptions& options,
                   const std::string& shown);

// Fails unless the format holds a picture of columns x rows.
void check_dimensions(Format format, std::size_t columns, std::size_t rows,
                      const std::string& shown);

struct OperationDeleter {
  void operator()(VipsOperation* operation) const;
};
using SaverOperation = std::unique_ptr<VipsOperation, OperationDeleter>;

// The saver with every option set but its input and output: the user's
// first, then the defaults for what they left unset. `stripped` says
// whether it writes no metadata.
SaverOperation saver_operation(const Saver& saver, const std::string& user_options,
                               const WriteOptions& options, const Picture::Metadata& metadata,
                               const std::string& shown, bool& stripped);

// Runs the saver with its input and output ("in", and "filename",
// "target" or "buffer") in `arguments`, which it deletes, and collects its
// outputs; a failure is told in one line.
void run_saver(SaverOperation operation, vips::VOption* arguments, const std::string& shown);

}  // namespace brelmo::sim
