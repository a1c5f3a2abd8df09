// A PNG file's EXIF, XMP and IPTC where libvips 8.14 does not look: an
// `eXIf` chunk after the picture data, and the text chunks that older
// tools write ("Raw profile type exif", "... APP1", "... iptc", "... xmp":
// a newline, the type, the length in decimal, then hex digits over lines).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/files/metadata/found_blocks.hpp"
#include "sim/files/metadata/metadata_limits.hpp"

namespace brelmo::sim {

// The first of each block found; a compressed chunk is inflated only up to
// its text bound (beyond, the walk of the container has said so already).
// A profile whose text is damaged is left out and said so.
FoundBlocks png_blocks(std::span<const std::uint8_t> file, const MetadataBounds& bounds);

// The block a raw profile's text holds: its hex digits decoded, as many as
// its length says; none when the text is not laid out so.
std::optional<std::vector<std::uint8_t>> raw_profile(std::string_view text);

}  // namespace brelmo::sim
