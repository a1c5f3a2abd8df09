/*
 * Turns read limits into byte and item bounds for each block kind, and clears any EXIF, XMP or
 * IPTC block beyond them while recording a warning clause. metadata_bounds fills the table once
 * from the block kinds' rows. bound_blocks then checks each block against that table, size first
 * and then item count. left_out_warning joins the clauses into one line.
 */
#include "sim/files/metadata/metadata_limits.hpp"

#include "sim/files/base/read_limits.hpp"
#include "sim/files/base/shown_number.hpp"

namespace brelmo::sim {

namespace {

// Scanned documents run to hundreds of pages; only the first is read.
constexpr std::uint64_t kTiffPages = 1'000;

// With max_metadata given, every kind's item bound is its byte bound divided by this: 1,000,000
// bytes allow 10,000 items.
constexpr std::uint64_t kBytesPerItem = 100;

std::uint64_t items(std::uint64_t bytes) { return bytes / kBytesPerItem; }

// Clears the block when it is larger than its kind's bound or holds more
// items than it allows, and says so. Items are counted only within the bytes.
void bound_block(std::vector<std::uint8_t>& block, BlockKind kind, const MetadataBounds& bounds,
                 std::vector<std::string>& left_out) {
  const BlockKindRow& row = row_of(kind);
  const BlockBound& bound = bounds[kind];
  // Size is tested first, so a block over its byte bound is never counted.
  if (block.size() > bound.bytes) {
    left_out.push_back(too_large(row.shown, block.size(), bound.bytes));
  } else if (const std::uint64_t count = row.count != nullptr ? row.count(block) : 0;
             row.count != nullptr && count > bound.items) {
    left_out.push_back("its " + std::string(row.shown) + " has " + with_separators(count) + " " +
                       std::string(row.items) + ", more than " + with_separators(bound.items) +
                       ": left out");
  } else {
    return;
  }
  // Reached only after one branch has added its clause; the block is emptied, not removed.
  block = {};
}

}  // namespace

MetadataBounds metadata_bounds(const ReadLimits& limits) {
  MetadataBounds bounds{.tiff_pages = kTiffPages};
  for (const BlockKindRow& row : block_kinds()) {
    BlockBound& bound = bounds.blocks[static_cast<std::size_t>(row.kind)];
    // A max_metadata of zero keeps each row's own defaults; any other value gives every kind the
    // same bounds.
    bound = limits.max_metadata != 0 ? BlockBound{limits.max_metadata, items(limits.max_metadata)}
                                     : BlockBound{row.default_bytes, row.default_items};
    // Summed after each kind's bound is chosen, so the total is one block of each kind at its
    // bound.
    bounds.total_bytes += bound.bytes;
  }
  return bounds;
}

void bound_blocks(Picture::Metadata& metadata, const MetadataBounds& bounds) {
  bound_block(metadata.exif, BlockKind::exif, bounds, metadata.left_out);
  bound_block(metadata.xmp, BlockKind::xmp, bounds, metadata.left_out);
  bound_block(metadata.iptc, BlockKind::iptc, bounds, metadata.left_out);
}

std::string too_large(std::string_view what, std::uint64_t bytes, std::uint64_t bound) {
  return "its " + std::string(what) + " (" + byte_size(bytes) + ") is larger than " +
         byte_size(bound) + ": left out";
}

std::string left_out_warning(const std::vector<std::string>& left_out) {
  std::string line;
  for (const std::string& clause : left_out) {
    // Clauses a and b give "a; b"; no clauses give an empty line.
    line += (line.empty() ? "" : "; ") + clause;
  }
  return line;
}

}  // namespace brelmo::sim
