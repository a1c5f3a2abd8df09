// The EXIF block of a PNG file written by libvips, made the one Exiv2
// encoded.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brelmo::sim {

// libvips' PNG saver writes the EXIF block as libexif re-encodes it, which
// drops the IFD0 entries it does not know (Rating, RatingPercent); and
// libpng 1.6.39 (Debian 12's) writes its eXIf chunk twice, before the
// picture data, as PNG asks, and again after it, which readers warn about.
// The first chunk is given `exif` (a TIFF header and what follows, as
// Exiv2 encoded it) and the second is taken out. A file held in memory:
void put_exif(std::string& file, std::string_view exif);

// A PNG file on disk, rewritten in place (as Exiv2 rewrites a file).
void put_exif(const std::filesystem::path& file, std::string_view exif);

}  // namespace brelmo::sim
