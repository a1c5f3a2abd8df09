// Bounds on what a file's metadata may cost, and the cheap measures they
// are checked with before Exiv2, libexif or lcms parse a block: its size,
// a count of its XMP properties or IPTC datasets. Nothing here parses a
// block; a block beyond its bound is left out, and the picture still read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/files/base/read_limits.hpp"
#include "sim/files/base/shown_number.hpp"
#include "sim/files/metadata/block_kind.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

// A kind of block's bounds: its bytes, and its items where they are counted.
struct BlockBound {
  std::uint64_t bytes = 0;
  std::uint64_t items = 0;
};

struct MetadataBounds {
  std::array<BlockBound, kBlockKinds> blocks{};  // by BlockKind
  std::uint64_t tiff_pages = 0;                  // beyond this, only the first page is looked at
  // All the blocks kept, together: one block of each kind at its bound.
  // Blocks beyond it are left out, however many each within its own bound.
  std::uint64_t total_bytes = 0;

  const BlockBound& operator[](BlockKind kind) const {
    return blocks[static_cast<std::size_t>(kind)];
  }
  std::uint64_t bytes(BlockKind kind) const { return (*this)[kind].bytes; }
};

// The defaults, or every size `limits.max_metadata` and every count a
// hundredth of it when that is given.
MetadataBounds metadata_bounds(const ReadLimits& limits);

// Clears each of the EXIF, XMP and IPTC blocks that is beyond its bounds,
// before Exiv2 parses it, adding to metadata.left_out what was left out.
void bound_blocks(Picture::Metadata& metadata, const MetadataBounds& bounds);

// The clause of the warning line for a block that is too large:
// "its XMP (47.2 MB) is larger than 1 MB: left out".
std::string too_large(std::string_view what, std::uint64_t bytes, std::uint64_t bound);

// One warning line from what was left out; empty when nothing was.
std::string left_out_warning(const std::vector<std::string>& left_out);

}  // namespace brelmo::sim
