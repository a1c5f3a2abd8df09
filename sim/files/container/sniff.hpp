// The container of a picture file, told from its first bytes alone: the
// one place that knows the formats' magic numbers.
#pragma once

#include "sim/files/container/bytes.hpp"

namespace brelmo::sim {

enum class Container {
  unknown,
  jpeg,
  png,
  gif,
  webp,            // RIFF ... WEBP
  tiff,            // classic or BigTIFF, either byte order
  iso_boxes,       // HEIF and AVIF: an ISO base media file, its `ftyp` box first
  jxl_boxes,       // JPEG XL in its box container
  jxl_codestream,  // a bare JPEG XL codestream
};

Container sniff(Bytes first);

}  // namespace brelmo::sim
