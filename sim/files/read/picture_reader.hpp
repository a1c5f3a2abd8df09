// Reading a picture file, or the embedded default, into a Picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sim/files/base/progress.hpp"
#include "sim/files/base/read_limits.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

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

// The embedded default: a photograph (sim/files/read/default_picture, CC0) with an
// alpha channel made for the demonstration, a radial fade from full weight
// in the middle to none in the corners, so that mixing shows.
Picture default_picture();

// libvips keeps caches and a thread pool until the process ends; this
// gives them back, for leak checkers. Call once, at the very end.
void stop_picture_library();

}  // namespace brelmo::sim
