// A picture's need read from its header with libvips, which opens a file
// lazily: no sample is decoded here.
#include "sim/memory_need.hpp"

#include <algorithm>
#include <filesystem>

#include "sim/vips_support.hpp"

namespace brelmo::sim {

namespace {

constexpr std::uint64_t kBytesPerPixel = 6;
constexpr std::uint64_t kProgramBytes = std::uint64_t{64} << 20;

// What the header tells, weighed. The metadata the reader keeps (the
// "metadata bytes" of the header's facts) belongs here too, added to the
// pixels' share once the header reading reports it; 0 until then.
std::uint64_t need_of(std::uint64_t columns, std::uint64_t rows, std::uint64_t metadata_bytes) {
  return columns * rows * kBytesPerPixel + metadata_bytes + kProgramBytes;
}

}  // namespace

std::uint64_t memory_need(const std::string& input) {
  // Only a regular file: a pipe's header read here would be gone for its run.
  std::error_code error;
  if (input.empty() || !std::filesystem::is_regular_file(input, error)) {
    return kProgramBytes;
  }
  try {
    start_vips();
    // Opened by its exact name: brackets in it are part of the name, not
    // loader options.
    const vips::VSource source = vips::VSource::new_from_file(input.c_str());
    const vips::VImage header = vips::VImage::new_from_source(
        source, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return need_of(static_cast<std::uint64_t>(header.width()),
                   static_cast<std::uint64_t>(header.height()), 0);
  } catch (const std::exception&) {
    vips_error_clear();
    return kProgramBytes;
  }
}

std::optional<std::size_t> next_to_start(std::span<const std::uint64_t> waiting,
                                         std::uint64_t in_use, bool any_at_work,
                                         std::uint64_t budget) {
  const auto fits = std::find_if(waiting.begin(), waiting.end(), [&](std::uint64_t need) {
    return in_use <= budget && need <= budget - in_use;
  });
  if (fits != waiting.end()) {
    return static_cast<std::size_t>(fits - waiting.begin());
  }
  if (!any_at_work && !waiting.empty()) {
    return 0;
  }
  return std::nullopt;
}

}  // namespace brelmo::sim
