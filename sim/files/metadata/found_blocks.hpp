// Metadata blocks found in a file's container by this program's own walk,
// where libvips 8.14 does not look: handed to the same path as the blocks
// libvips reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brelmo::sim {

struct FoundBlocks {
  std::vector<std::uint8_t> exif;  // "Exif\0\0" and a TIFF header, as libvips keeps it
  std::vector<std::uint8_t> xmp;   // an XMP packet
  std::vector<std::uint8_t> iptc;  // IPTC datasets, or Photoshop resources holding them
  // What was found and left out, each a clause of the warning line.
  std::vector<std::string> left_out;
};

}  // namespace brelmo::sim
