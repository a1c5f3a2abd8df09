// The metadata blocks a picture file's container holds, measured by walking
// its chunks, segments or directories before libvips opens it: where a
// block is beyond its bound, a patch of a few bytes that hides it from the
// loader (so that libpng never inflates a text chunk of 50 MB, nor libtiff
// walks 100,000 directories), and how much metadata the libraries are
// left to parse. The blocks themselves are neither parsed nor copied.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/files/metadata/metadata_limits.hpp"

namespace brelmo::sim {

// Four bytes of the file to read in place of those at `at`.
struct FilePatch {
  std::size_t at = 0;
  std::array<std::uint8_t, 4> bytes{};
};

struct MeasuredBlocks {
  // Applied to the bytes the loader reads, in any order.
  std::vector<FilePatch> patches;
  // What the patches hide, each a clause of the warning line.
  std::vector<std::string> left_out;
  // The bytes of EXIF, XMP, IPTC, ICC and text left for the libraries
  // (inflated, for compressed PNG chunks).
  std::uint64_t kept_bytes = 0;
};

// PNG (text, eXIf and iCCP chunks), WebP (EXIF, XMP and ICCP chunks),
// TIFF (its chain of pages, and the sizes of its first page's EXIF-free
// blocks) and JPEG (its APPn segments, which a segment's length bounds);
// nothing for other formats.
MeasuredBlocks measure_blocks(std::span<const std::uint8_t> file, const MetadataBounds& bounds);

// For reading a TIFF file's EXIF alone with Exiv2, which would parse its
// first page's XMP, IPTC and Photoshop blocks too and follow its chain of
// pages: those blocks given no bytes, the chain cut after the first page.
std::vector<FilePatch> tiff_exif_patches(std::span<const std::uint8_t> file);

// libtiff hands a TIFF's IPTC tag over in this machine's byte order when
// its type is a number (tools write it as LONG): in a big-endian file, the
// width of the numbers whose bytes are to be put back in the file's order
// (4 for LONG, 2 for SHORT); 0 when the bytes are as the file holds them.
std::size_t tiff_iptc_swapped_width(std::span<const std::uint8_t> file);

// The memory that parsing the metadata left to the libraries takes: its
// kept bytes, times what parsing them costs.
std::uint64_t metadata_memory_need(const MeasuredBlocks& found);

}  // namespace brelmo::sim
