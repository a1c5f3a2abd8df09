// The picture formats brelmo_sim reads and writes: one table of what each
// written format is and keeps, and the suffixes for messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brelmo::sim {

enum class Format { jpeg, png, webp, tiff, gif, heif, avif, jxl };

// A format brelmo_sim writes: those a picture viewer opens.
struct FormatTraits {
  // The libvips saver family (its classes for a file, a buffer and a
  // target start with this).
  std::string_view saver;
  // The suffix that tells this format from others of the same saver
  // (".avif" for the HEIF saver); empty for the saver's own.
  std::string_view only_suffix = {};
  // The format's limit on either side, in pixels; 0: none below libvips'.
  std::size_t widest = 0;
  // Each block must fit one segment of this many bytes; 0: no such limit.
  std::size_t block_segment = 0;
  Format format = Format::png;
  // The blocks the libvips saver leaves out and Exiv2 adds to the file.
  bool exif_by_exiv2 = false;
  bool iptc_by_exiv2 = false;
  // The format has no field of its own for the resolution: its EXIF block
  // says it, made for it when the picture has none.
  bool resolution_in_exif = false;
  // The saver writes an EXIF block of its own making, even when it is given
  // none: Exiv2's replaces it whether the picture has one or not.
  bool saver_makes_up_exif = false;
  // The saver's EXIF block is libexif's re-encoding, which drops IFD0's
  // Rating and RatingPercent: the XMP says them instead.
  bool rating_in_xmp = false;
  // The standard EXIF chunk is written by this program, after the saver
  // (which writes none, and Exiv2 would write another kind).
  bool exif_chunk_after = false;
};

// The row for a libvips saver class ("VipsForeignSaveJpegFile") and the
// output's lower-case suffix; nullptr when brelmo_sim writes no such format.
const FormatTraits* written_format(std::string_view saver, std::string_view suffix);

// The row of a format.
const FormatTraits& traits(Format format);

// The suffixes of the loaders in use: ".jpg, .png, ...".
std::string readable_suffixes();

// The suffixes of the formats written.
std::string writable_suffixes();

}  // namespace brelmo::sim
