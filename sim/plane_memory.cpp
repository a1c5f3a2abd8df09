#include "sim/plane_memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace brelmo::sim {

namespace {

std::vector<std::uint8_t> reserved_plane(std::size_t count) {
  std::vector<std::uint8_t> plane;
  plane.reserve(count);
  // Only the huge pages that lie wholly inside the allocation; the request
  // is advice, and nothing changes where the kernel does not take it.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(plane.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + count) & ~(kHugePage - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  return plane;
}

}  // namespace

std::vector<std::uint8_t> new_plane(std::size_t count, std::uint8_t fill) {
  std::vector<std::uint8_t> plane = reserved_plane(count);
  plane.resize(count, fill);
  return plane;
}

std::vector<std::uint8_t> copy_of_plane(std::span<const std::uint8_t> samples) {
  std::vector<std::uint8_t> plane = reserved_plane(samples.size());
  plane.assign(samples.begin(), samples.end());
  return plane;
}

}  // namespace brelmo::sim
