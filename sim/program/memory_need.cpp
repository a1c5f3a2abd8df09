// A picture's need read from its header with libvips, which opens a file
// lazily: no sample is decoded here.
#include "sim/program/memory_need.hpp"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "sim/files/base/descriptor.hpp"
#include "sim/files/base/mapped_file.hpp"
#include "sim/files/base/vips_support.hpp"
#include "sim/files/metadata/container_metadata.hpp"
#include "sim/files/read/picture_reader.hpp"

namespace brelmo::sim {

std::uint64_t memory_need(const std::string& input, const ReadLimits& limits) {
  // Only a regular file: a pipe's header read here would be gone for its run.
  std::error_code error;
  if (input.empty() || !std::filesystem::is_regular_file(input, error)) {
    return kProgramBytes;
  }
  try {
    start_vips();
    // Opened by its exact name (brackets in it are part of the name, not
    // loader options), its metadata walked and bounded as the reader does,
    // so that a metadata bomb costs nothing here either.
    const int opened = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
      return kProgramBytes;
    }
    const Descriptor descriptor(opened);
    MappedFile mapped(descriptor.get(), input);
    const ContainerMetadata found = container_metadata(mapped.bytes(), metadata_bounds(limits));
    for (const FilePatch& patch : found.patches) {
      mapped.patch(patch.at, patch.bytes);
    }
    const vips::VSource source =
        vips::VSource::new_from_memory(mapped.bytes().data(), mapped.bytes().size());
    const vips::VImage header = vips::VImage::new_from_source(
        source, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return picture_need(static_cast<std::uint64_t>(header.width()),
                        static_cast<std::uint64_t>(header.height()), metadata_memory_need(found));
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
