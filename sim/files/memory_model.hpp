// How much memory is free: what the reader weighs a picture against, and
// what the batch shares among its workers.
#pragma once

#include <cstdint>

namespace brelmo::sim {

// Memory the kernel can give without swapping (MemAvailable).
std::uint64_t memory_available();

}  // namespace brelmo::sim
