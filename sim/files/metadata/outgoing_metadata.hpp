// What a written photo carries besides its pixels: the blocks made true of
// the upright sRGB picture written, and put into the written file by
// libvips' savers where they can and by Exiv2 where they cannot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vips/vips8>

#include "sim/picture/picture.hpp"

namespace Exiv2 {
class IptcData;
}

namespace brelmo::sim {

// The blocks as the written picture should carry them: the EXIF and XMP
// orientation 1 (the pixels are upright), their width and height those of
// the picture, the resolution the file gave, the EXIF thumbnail (the picture
// before toning, and not turned) and entries of a type that no TIFF
// structure holds dropped. A block that cannot be parsed is left out rather
// than written wrong. The resolution is the format's own field's, else the
// EXIF block's, else 72 dpi; an absurd one (below 1 or above 100,000 dpi,
// or not a number) counts as none, and the EXIF block says the same.
struct OutgoingMetadata {
  std::string exif;  // "Exif\0\0" and a TIFF header, as libvips' savers take it
  std::string xmp;   // an XMP packet
  std::string iptc;  // "Photoshop 3.0\0" and its resource, as in a JPEG's APP13
  // The same IPTC datasets, decoded once; null when there are none.
  std::shared_ptr<const Exiv2::IptcData> iptc_records;
  double x_resolution = 0;  // pixels per millimetre
  double y_resolution = 0;
  bool inches = true;             // the unit the file gave its resolution in
  bool resolution_given = false;  // false: the 72 dpi that readers assume
  bool srgb_profile = false;      // the input had a colour profile
  // Entries that made the EXIF block larger than 64 KB were left out of it.
  bool exif_entries_left_out = false;
};
// With `blocks` false, the resolution alone (as for a stripped file).
OutgoingMetadata outgoing_metadata(const Picture& picture, bool blocks = true);

// libvips' HEIF saver writes the EXIF block as libexif re-encodes it,
// which drops IFD0's Rating and RatingPercent: the XMP carries them
// (xmp:Rating, MicrosoftPhoto:Rating, where readers look), unless it
// already says them.
void rating_in_xmp(OutgoingMetadata& metadata);

// An EXIF block that says the resolution alone (and orientation 1), for a
// format that keeps its resolution only there.
std::string resolution_exif(const OutgoingMetadata& metadata);

// The blocks that a format's libvips saver leaves out, added to the written
// file with Exiv2.
// The EXIF block that Exiv2 writes replaces any the saver wrote, even when
// it is none.
struct MissingBlocks {
  bool exif = false;
  bool iptc = false;
  bool any() const { return exif || iptc; }
};

// The image to save, carrying the blocks for libvips' savers (all but the
// missing ones), the resolution and, where the input had a colour profile,
// libvips' own sRGB profile.
vips::VImage with_metadata(const vips::VImage& image, const OutgoingMetadata& metadata,
                           MissingBlocks missing);

// Adds the missing blocks to the picture file at path, in place.
void add_blocks(const std::string& path, const OutgoingMetadata& metadata, MissingBlocks missing);

// The same for a picture file held in memory: returns the new file.
std::string add_blocks(const void* file, std::size_t size, const OutgoingMetadata& metadata,
                       MissingBlocks missing);

}  // namespace brelmo::sim
