// What a loaded photo carries besides its pixels (EXIF, XMP, IPTC,
// resolution, whether it had a colour profile), taken from the image
// libvips loaded and, where libvips does not look, from the file's bytes.
// No block is parsed here: libvips and Exiv2 do that.
#pragma once

#include <cstdint>
#include <span>
#include <vips/vips8>

#include "sim/files/metadata/metadata_limits.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

// What the loaded (not yet converted or turned) image carries. What
// libvips does not read (a TIFF's EXIF, a HEIF's XMP, a JPEG XL's boxes, a
// PNG's late or raw-profile blocks) is read from `file`, the bytes it was
// loaded from; what is left out of those (`bounds`) is added to left_out.
Picture::Metadata metadata_of(const vips::VImage& stored, const MetadataBounds& bounds,
                              std::span<const std::uint8_t> file);

}  // namespace brelmo::sim
