// What limits reading a file from anywhere, as the program's options set
// it: shared by the reader, the metadata bounds and the batch's weighing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace brelmo::sim {

// What limits reading a file from anywhere: a file must not make the
// program use unbounded time or memory.
struct ReadLimits {
  // Pictures larger than this many pixels are refused (raised by an
  // option). Given, it also lets through pictures up to that size whose
  // data is sparse; only a size the data cannot fill at all is refused.
  std::uint64_t max_pixels = 0;  // 0: the default limit
  // Called with the picture's extents once its header is read, before any
  // sample is decoded: a picture the output cannot hold fails there.
  std::function<void(std::size_t columns, std::size_t rows)> check_extents;
  // The most bytes of each metadata block read (EXIF, XMP, IPTC, colour
  // profile, PNG text), and a hundredth of it the most XMP properties and
  // IPTC datasets; a larger block is left out, and the picture still read.
  std::uint64_t max_metadata = 0;  // 0: the defaults (see metadata_limits.cpp)
  // Called with a named input's descriptor once it is open, before its
  // bytes are read: where a test changes the file under the reader.
  std::function<void(int descriptor)> opened;
};

}  // namespace brelmo::sim
