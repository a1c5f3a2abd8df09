#include "sim/files/read/input_header.hpp"

#include "sim/files/base/formats.hpp"
#include "sim/files/base/vips_support.hpp"
#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

// The list is the same for the whole run.
const std::string& suffixes() {
  static const std::string list = readable_suffixes();
  return list;
}

}  // namespace

void check_loader(std::span<const std::uint8_t> bytes, const std::string& name) {
  start_vips();
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (loader == nullptr) {
    vips_error_clear();
    throw PictureError(name + " is not a picture file that brelmo_sim can read (it reads " +
                       suffixes() + ")");
  }
  if (blocked(loader)) {
    throw PictureError(name + " is in a format that brelmo_sim does not read (it reads " +
                       suffixes() + ")");
  }
}

vips::VImage input_header(const Input& input) {
  // Every loader looks at the bytes to find its own, with the blocks
  // beyond their bounds already hidden: found again from all of them (the
  // slide loader's test walks all of a TIFF's pages).
  check_loader(input.bytes(), input.name());
  // Only the header is read when loading; the pixels are decoded by the
  // sink. The bytes stay the input's: no copy.
  const vips::VSource source =
      vips::VSource::new_from_memory(input.bytes().data(), input.bytes().size());
  return vips::VImage::new_from_source(source, "",
                                       vips::VImage::option()
                                           ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                           ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
}

}  // namespace brelmo::sim
