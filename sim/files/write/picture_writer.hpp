// Writing a Picture to a file or to standard output.
#pragma once

#include <cstddef>
#include <string>

#include "sim/files/base/progress.hpp"
#include "sim/files/base/write_options.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

// Fails unless a picture can be written to path: its folder exists and is
// writable, and libvips writes the format its extension names. A saver's
// options may follow in brackets: "toned.png[compression=9]".
// A name that is only an extension and options (".jpg", ".png[compression=9]")
// means standard output, in that format. The saver's options and
// options.quality are tried here, before any input is read.
void check_writable(const std::string& path, const WriteOptions& options = {});

// Fails unless the format that path names holds a picture of columns x
// rows (WebP at most 16383 on either side, JPEG and GIF 65535): call it
// once the input's header is known, before its pixels are read.
void check_fits(const std::string& path, std::size_t columns, std::size_t rows);

// RGB from the planes, with the alpha channel as the picture holds it when
// it has one and the format can keep it, and the picture's metadata (EXIF,
// XMP, IPTC, resolution; an sRGB profile where the input had a profile)
// unless options.strip or the path's [strip] says otherwise. The format
// follows the extension; JPEG is written at quality 90 (full chroma), TIFF
// with deflate, PNG with fast zlib settings, unless options.quality or the
// path's own options say otherwise. Written to a temporary file beside the
// target (the file a link points to) and renamed, so that a failure or an
// interrupting signal leaves nothing behind; to standard output, the whole
// file is made in memory and then written, or nothing is. Returns a line
// for a warning, naming the output, when metadata the format could hold
// was left out (a block larger than a JPEG segment), else "".
std::string write_picture(const Picture& picture, const std::string& path,
                          const Progress& progress = {}, const WriteOptions& options = {});

}  // namespace brelmo::sim
