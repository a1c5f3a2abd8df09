// The simulated host's document: a picture as four planes of 8-bit samples
// and what its file carried besides.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // The blocks left out for being beyond their bounds (see ReadLimits),
    // each a clause of one warning line: "its XMP (47.2 MB) is larger
    // than 1 MB: left out".
    std::vector<std::string> left_out;
  } metadata;
  // A fault in the file that the decoder worked round (a damaged JPEG
  // still decoded), for one warning line; empty when there was none.
  std::string warning;
};

}  // namespace brelmo::sim
