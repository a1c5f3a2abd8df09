#include "sim/picture/plane_memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace brelmo::sim {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = 4096;

std::vector<std::uint8_t> reserved_plane(std::size_t count) {
  std::vector<std::uint8_t> plane;
  if (count < kHugePage) {  // no huge page to gain: only the room asked for
    plane.reserve(count);
    return plane;
  }
  // A huge page's worth more, never touched, so that the last huge page
  // of the samples lies wholly inside the allocation.
  plane.reserve(count + kHugePage);
  const auto begin = reinterpret_cast<std::uintptr_t>(plane.data());
  // A large allocation is a mapping of its own whose first page holds the
  // allocator's header; kernels since 6.7 start such mappings on a huge
  // page boundary, and the samples then share the first huge page with
  // the header.
  const std::uintptr_t first = (begin & (kHugePage - 1)) < kPage
                                   ? begin & ~(kHugePage - 1)
                                   : (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + plane.capacity()) & ~(kHugePage - 1);
  if (last > first) {
    // Advice: nothing changes where the kernel does not take it. The range
    // may begin before the samples, so it is an address, not a pointer.
    madvise(reinterpret_cast<void*>(first),  // NOLINT(performance-no-int-to-ptr)
            last - first, MADV_HUGEPAGE);
  }
  return plane;
}

}  // namespace

std::vector<std::uint8_t> new_plane(std::size_t count, std::uint8_t fill) {
  std::vector<std::uint8_t> plane = reserved_plane(count);
  plane.resize(count, fill);
  return plane;
}

std::vector<std::uint8_t> empty_plane(std::size_t count) { return reserved_plane(count); }

std::vector<std::uint8_t> copy_of_plane(std::span<const std::uint8_t> samples) {
  std::vector<std::uint8_t> plane = reserved_plane(samples.size());
  plane.assign(samples.begin(), samples.end());
  return plane;
}

}  // namespace brelmo::sim
