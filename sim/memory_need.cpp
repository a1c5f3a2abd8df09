// A picture's need read from its header with libvips, which opens a file
// lazily: no sample is decoded here.
#include "sim/memory_need.hpp"

#include <filesystem>

#include "sim/vips_support.hpp"

namespace brelmo::sim {

namespace {

constexpr std::uint64_t kBytesPerPixel = 6;
constexpr std::uint64_t kProgramBytes = std::uint64_t{64} << 20;

}  // namespace

std::uint64_t memory_need(const std::string& input) {
  // Only a regular file: a pipe's header read here would be gone for its run.
  std::error_code error;
  if (input.empty() || !std::filesystem::is_regular_file(input, error)) {
    return kProgramBytes;
  }
  try {
    start_vips();
    const vips::VImage header = vips::VImage::new_from_file(
        input.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return static_cast<std::uint64_t>(header.width()) *
               static_cast<std::uint64_t>(header.height()) * kBytesPerPixel +
           kProgramBytes;
  } catch (const std::exception&) {
    vips_error_clear();
    return kProgramBytes;
  }
}

}  // namespace brelmo::sim
