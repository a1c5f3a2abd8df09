// Memory for the planes of a large picture. A fresh 24-megapixel plane
// costs about six thousand page faults when it is first written, which
// took longer than decoding a JPEG on our machines; asking the kernel for
// huge pages (where it grants them on request) makes that a dozen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brelmo::sim {

// count samples, each fill.
std::vector<std::uint8_t> new_plane(std::size_t count, std::uint8_t fill);

// No samples yet, room for count: the memory is taken as they are added.
std::vector<std::uint8_t> empty_plane(std::size_t count);

std::vector<std::uint8_t> copy_of_plane(std::span<const std::uint8_t> samples);

}  // namespace brelmo::sim
