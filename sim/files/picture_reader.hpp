// Reading a picture file, or the embedded default, into a Picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "sim/files/progress.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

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

// The embedded default: a photograph (sim/files/default_picture, CC0) with an
// alpha channel made for the demonstration, a radial fade from full weight
// in the middle to none in the corners, so that mixing shows.
Picture default_picture();

// libvips keeps caches and a thread pool until the process ends; this
// gives them back, for leak checkers. Call once, at the very end.
void stop_picture_library();

}  // namespace brelmo::sim
