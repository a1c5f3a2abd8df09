// The markers of a JPEG file and their segments, in file order, from the
// start of image to the end of image. As libjpeg reads them: bytes before a
// marker are skipped (fill bytes 0xFF among them), restart markers, the
// start and end of image and TEM carry no length, and a start of scan is
// followed by its entropy-coded data, which runs to the next marker other
// than a restart marker (0xFF 0x00 is a coded 0xFF byte).
#pragma once

#include <cstdint>
#include <optional>

#include "sim/files/container/bytes.hpp"
#include "sim/files/container/walk.hpp"

namespace brelmo::sim {

namespace jpeg_marker {
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kFirstApplication = 0xE0;  // APP0 to APP15
constexpr std::uint8_t kLastApplication = 0xEF;

// A start of frame: SOF0 to SOF15 but DHT, JPG and DAC.
constexpr bool frame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
constexpr bool restart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }
constexpr bool application(std::uint8_t marker) {
  return marker >= kFirstApplication && marker <= kLastApplication;
}
}  // namespace jpeg_marker

struct JpegSegment {
  std::size_t at = 0;  // its marker's 0xFF, from the start of the file
  std::uint8_t marker = 0;
  // The length field's value (itself included); 0 for a marker without one.
  std::uint16_t length = 0;
  Bytes data;  // what is there of the segment after its length field
  // After a start of scan: its entropy-coded data, restart markers
  // included, up to the next marker or the end of the bytes.
  Bytes coded;

  bool whole() const { return length == 0 || data.size() + 2 == length; }
};

// From the start of image on. The end of image is the last item; so is a
// segment cut short. A length below 2 ends the walk as malformed.
Step<JpegSegment> read_jpeg_segment(Bytes file, std::size_t at);
using JpegSegments = Walk<JpegSegment, 0, read_jpeg_segment>;

}  // namespace brelmo::sim
