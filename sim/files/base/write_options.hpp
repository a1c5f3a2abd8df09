// How a picture is written, as the program's options set it: shared by the
// writer and the savers' option checks.
#pragma once

namespace brelmo::sim {

// How a picture is written, beyond what the path's bracketed saver options
// say (those win).
struct WriteOptions {
  int quality = 0;     // the lossy formats' quality, 1 to 100; 0: the default
  bool strip = false;  // write no metadata: no EXIF, XMP, IPTC or profile
};

}  // namespace brelmo::sim
