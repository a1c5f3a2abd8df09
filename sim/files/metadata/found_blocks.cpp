/*
 * Adds to the metadata libvips read the blocks this program finds in a JPEG XL or PNG file's own
 * bytes, choosing the walk by the loader's name; other loaders change nothing. A found block fills
 * only an empty slot, left-out clauses are appended, and a PNG's pHYs resolution replaces the
 * resolution fields.
 */
#include "sim/files/metadata/found_blocks.hpp"

#include "sim/files/metadata/jxl_boxes.hpp"
#include "sim/files/metadata/png_raw_profiles.hpp"
#include "sim/files/metadata/resolution.hpp"

namespace brelmo::sim {

namespace {

// Moves only into an empty block, so a block libvips read wins.
void add(std::vector<std::uint8_t>& block, std::vector<std::uint8_t>& found) {
  if (block.empty()) {
    block = std::move(found);
  }
}

}  // namespace

void add_found_blocks(Picture::Metadata& metadata, std::string_view loader,
                      std::span<const std::uint8_t> file, const MetadataBounds& bounds) {
  FoundBlocks found;
  if (loader.starts_with("jxlload")) {
    found = jxl_blocks(file, bounds);
  } else if (loader.starts_with("pngload")) {
    found = png_blocks(file, bounds);
    if (const std::optional<FileResolution> resolution = png_resolution(file)) {
      metadata.x_resolution = resolution->x;
      metadata.y_resolution = resolution->y;
      metadata.resolution_unit = resolution->inches ? "in" : "cm";
    }
  } else {
    return;
  }
  add(metadata.exif, found.exif);
  add(metadata.xmp, found.xmp);
  add(metadata.iptc, found.iptc);
  metadata.left_out.insert(metadata.left_out.end(), found.left_out.begin(), found.left_out.end());
}

}  // namespace brelmo::sim
