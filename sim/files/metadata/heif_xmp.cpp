/*
 * Reads the primary picture's XMP with libheif straight from the caller's bytes, which the context
 * reads without copying. The "mime" metadata blocks are walked in libheif's order and the first
 * non-empty "application/rdf+xml" one is returned; a larger one than `most` ends the search with
 * its clause in left_out.
 */
#include "sim/files/metadata/heif_xmp.hpp"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "sim/files/metadata/metadata_limits.hpp"

namespace brelmo::sim {

namespace {

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

}  // namespace

std::vector<std::uint8_t> heif_xmp(std::span<const std::uint8_t> file, std::uint64_t most,
                                   std::vector<std::string>& left_out) {
  // The deleters free libheif's objects on every return; the handle, declared after the context,
  // is released before it.
  const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
  if (!context) {
    return {};
  }
  const heif_error read =
      heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
  if (read.code != heif_error_Ok) {
    return {};
  }
  heif_image_handle* primary = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) {
    return {};
  }
  const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "mime");
  // A count below zero gives an empty list, so the loop does nothing.
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count > 0 ? count : 0));
  heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "mime", ids.data(), count);
  for (const heif_item_id id : ids) {
    const char* type = heif_image_handle_get_metadata_content_type(handle.get(), id);
    const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    if (type == nullptr || std::strcmp(type, "application/rdf+xml") != 0 || size == 0) {
      continue;
    }
    if (size > most) {
      left_out.push_back(too_large("XMP", size, most));
      return {};
    }
    std::vector<std::uint8_t> packet(size);
    // A failed read goes on to the next matching block rather than ending the search.
    if (heif_image_handle_get_metadata(handle.get(), id, packet.data()).code == heif_error_Ok) {
      return packet;
    }
  }
  return {};
}

}  // namespace brelmo::sim
