// The resolution a written picture states, the same in every field that
// holds one: the format's own (pHYs, JFIF, TIFF tags), the EXIF block's and
// the XMP packet's tiff:XResolution, tiff:YResolution and tiff:ResolutionUnit.
#pragma once

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <optional>
#include <span>

namespace brelmo::sim {

struct FileResolution {
  double x = 0;  // pixels per millimetre
  double y = 0;
  bool inches = true;
};

// A PNG file's pHYs chunk in pixels per millimetre, which libvips 8.14
// replaces with the EXIF block's when there is one; in inches when it is a
// whole number of dots per inch (to 0.005; made that number), else in
// centimetres. None
// without a pHYs in metres, or with libvips' own 1 pixel a millimetre,
// which it writes when it was given none.
std::optional<FileResolution> png_resolution(std::span<const std::uint8_t> file);

// A resolution as a TIFF or EXIF rational in its unit: whole, or to a
// hundredth (118.11 pixels per centimetre).
Exiv2::URational resolution_rational(double per_millimetre, bool inches);

// The XMP packet's resolution made `resolution`, where the packet states
// one (any of the three properties); returns whether anything changed.
bool set_xmp_resolution(Exiv2::XmpData& xmp, const FileResolution& resolution);

}  // namespace brelmo::sim
