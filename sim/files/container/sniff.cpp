/*
 * Tells a picture file's container from its first bytes. The fixed prefixes in kMagic are tried
 * first, in table order. Then the WebP and ISO box markers, which lie past byte 0, are checked at
 * their offsets, and anything else is unknown.
 */
#include "sim/files/container/sniff.hpp"

#include <iterator>
#include <string_view>

namespace brelmo::sim {

namespace {

struct Magic {
  std::string_view start;
  Container container;
};

// Prefixes that hold a zero byte give their length, because a string_view made from a bare literal
// would stop at that byte.
constexpr Magic kMagic[] = {
    {"\xFF\xD8", Container::jpeg},
    {"\x89PNG\r\n\x1A\n", Container::png},
    {"GIF8", Container::gif},
    {{"II*\0", 4}, Container::tiff},
    {{"MM\0*", 4}, Container::tiff},
    {{"II+\0", 4}, Container::tiff},
    {{"MM\0+", 4}, Container::tiff},
    {"\xFF\x0A", Container::jxl_codestream},
    {{"\0\0\0\x0CJXL \r\n\x87\n", 12}, Container::jxl_boxes},
};

}  // namespace

Container sniff(Bytes first) {
  for (const Magic& magic : kMagic) {
    if (starts_with(first, magic.start)) {
      return magic.container;
    }
  }
  const std::string_view start = as_text(first);
  if (start.size() >= 12 && start.starts_with("RIFF") && start.substr(8, 4) == "WEBP") {
    return Container::webp;
  }
  if (start.size() >= 8 && start.substr(4, 4) == "ftyp") {
    return Container::iso_boxes;
  }
  return Container::unknown;
}

}  // namespace brelmo::sim
