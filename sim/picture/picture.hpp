// The simulated host's document: a picture as four planes of 8-bit samples,
// read from and written to picture files with libvips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelmo::sim {

struct Picture {
  std::size_t columns = 0;
  std::size_t rows = 0;
  // columns * rows samples each, row after row.
  std::vector<std::uint8_t> red;
  std::vector<std::uint8_t> green;
  std::vector<std::uint8_t> blue;
  std::vector<std::uint8_t> alpha;
  // Whether the picture came with an alpha channel: a saved copy has one
  // exactly then (where its format can hold one).
  bool has_alpha = true;
  // What the file carried besides its pixels, kept for the written copy:
  // the raw EXIF, XMP and IPTC blocks as libvips names them ("exif-data",
  // "xmp-data", "iptc-data"), the resolution in pixels per millimetre, and
  // whether the file came with a colour profile. Empty for a picture made
  // in memory.
  struct Metadata {
    std::vector<std::uint8_t> exif;
    std::vector<std::uint8_t> xmp;
    std::vector<std::uint8_t> iptc;
    double x_resolution = 0;  // 0: not given
    double y_resolution = 0;
    std::string resolution_unit;  // "in" or "cm" as the file gave it, or empty
    bool had_profile = false;
    int jpeg_quality = 0;  // the input's JPEG quality where it can be told, else 0
    // The blocks left out for being beyond their bounds (see ReadLimits),
    // each a clause of one warning line: "its XMP (47.2 MB) is larger
    // than 1 MB: left out".
    std::vector<std::string> left_out;
  } metadata;
  // A fault in the file that the decoder worked round (a damaged JPEG
  // still decoded), for one warning line; empty when there was none.
  std::string warning;
};

// What limits reading a file from anywhere: a file must not make the
// program use unbounded time or memory.
struct ReadLimits {
  // Pictures larger than this many pixels are refused (raised by an
  // option). Given, it also lets through pictures up to that size whose
  // data is sparse; only a size the data cannot fill at all is refused.
  std::uint64_t max_pixels = 0;  // 0: the default limit
  // Called with the picture's extents once its header is read, before any
  // sample is decoded: a picture the output cannot hold fails there.
  std::function<void(std::size_t columns, std::size_t rows)> check_extents;
  // The most bytes of each metadata block read (EXIF, XMP, IPTC, colour
  // profile, PNG text), and a hundredth of it the most XMP properties and
  // IPTC datasets; a larger block is left out, and the picture still read.
  std::uint64_t max_metadata = 0;  // 0: the defaults (see metadata_limits.cpp)
};

// How a picture is written, beyond what the path's bracketed saver options
// say (those win).
struct WriteOptions {
  int quality = 0;     // the lossy formats' quality, 1 to 100; 0: the default
  bool strip = false;  // write no metadata: no EXIF, XMP, IPTC or profile
};

// A file that cannot be read or written, told in one line for a person.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Percent done of reading or writing, 0 to 100.
using Progress = std::function<void(int percent)>;

// Any picture that libvips reads (JPEG, PNG, TIFF, WebP, GIF, HEIF/AVIF,
// JPEG XL), brought to what the host holds: upright as its EXIF orientation
// says, in 8-bit sRGB (an embedded colour profile applied; grey, palette,
// 16-bit and CMYK pictures converted), the alpha plane its alpha channel or
// 255 where it has none. Loaders that libvips marks as unsafe for untrusted
// files are not used. Fails before decoding a picture whose planes would not
// fit in the memory available.
//
// "-" reads standard input, the format told from its bytes. Beyond the
// memory check, what is refused (see picture_reader.cpp): a picture of more
// pixels than the limits allow (by default 128 million), one whose header
// claims more pixels than its compressed data can fill, whatever comments
// or text the file carries, and a JPEG of more than 100 scans. What the
// libraries print on their own goes into the PictureError's line, never
// to standard error.
Picture read_picture(const std::string& path, const Progress& progress = {},
                     const ReadLimits& limits = {});

// The same from a file's bytes in memory, which `name` names in messages.
Picture read_picture_bytes(std::span<const std::uint8_t> file, const std::string& name,
                           const Progress& progress = {}, const ReadLimits& limits = {});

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

// The embedded default: a photograph (sim/default_picture, CC0) with an
// alpha channel made for the demonstration, a radial fade from full weight
// in the middle to none in the corners, so that mixing shows.
Picture default_picture();

// libvips keeps caches and a thread pool until the process ends; this
// gives them back, for leak checkers. Call once, at the very end.
void stop_picture_library();

}  // namespace brelmo::sim
