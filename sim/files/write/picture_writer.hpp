// Writing a Picture to an output: a file, standard output, a FIFO or a
// device (sim/files/write/output.hpp says which, and checks it first).
#pragma once

#include <string>

#include "sim/files/base/progress.hpp"
#include "sim/files/base/write_options.hpp"
#include "sim/files/write/output.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

// RGB from the planes, with the alpha channel as the picture holds it when
// it has one and the format can keep it, and the picture's metadata (EXIF,
// XMP, IPTC, resolution; an sRGB profile where the input had a profile)
// unless options.strip or the output's [strip] says otherwise. The format
// follows the extension; JPEG is written at quality 90 (full chroma), TIFF
// with deflate, PNG with fast zlib settings, unless options.quality or the
// output's own options say otherwise. A regular file is written to a
// temporary file beside it (beside the file a link points to) and renamed,
// so that a failure or an interrupting signal leaves nothing behind; a
// stream is opened first, then the whole file is made in memory and
// written, or nothing is. Returns a line for a warning, naming the output,
// when metadata the format could hold was left out (a block larger than a
// JPEG segment), else "".
std::string write_picture(const Picture& picture, const Output& output,
                          const Progress& progress = {}, const WriteOptions& options = {});

// The same, to the output named so.
std::string write_picture(const Picture& picture, const std::string& name,
                          const Progress& progress = {}, const WriteOptions& options = {});

}  // namespace brelmo::sim
