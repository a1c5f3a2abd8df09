// The default picture's file, built into the program.
#pragma once

#include <cstdint>
#include <span>

namespace brelmo::sim {

std::span<const std::uint8_t> default_picture_file();

}  // namespace brelmo::sim
