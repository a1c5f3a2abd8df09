/*
 * Finds one JPEG marker at a time from a given offset and returns its segment and where the next
 * search starts, with a start of scan's entropy-coded data attached to it.
 */
#include "sim/files/container/jpeg_segments.hpp"

#include <cstring>

namespace brelmo::sim {

namespace {

// TEM (0x01), start and end of image, and RST0 to RST7 have no length field.
bool without_length(std::uint8_t marker) {
  return marker == jpeg_marker::kStartOfImage || marker == jpeg_marker::kEndOfImage ||
         marker == 0x01 || jpeg_marker::restart(marker);
}

// The first 0xFF at or after `at`, or the end.
std::size_t next_ff(Bytes file, std::size_t at) {
  if (at >= file.size()) {
    return file.size();
  }
  const void* found = std::memchr(file.data() + at, 0xFF, file.size() - at);
  return found == nullptr
             ? file.size()
             : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - file.data());
}

}  // namespace

Step<JpegSegment> read_jpeg_segment(Bytes file, std::size_t from) {
  // To the marker: past anything that is not one, fill bytes and a 0xFF 0x00
  // outside a scan included.
  std::size_t at = next_ff(file, from);
  // 0xFF 0xFF is fill, so the second 0xFF is tried as the marker; 0xFF 0x00 is not a marker, so
  // the search resumes after it.
  while (at + 1 < file.size() && (file[at + 1] == 0xFF || file[at + 1] == 0)) {
    at = file[at + 1] == 0xFF ? at + 1 : next_ff(file, at + 2);
  }
  if (at + 1 >= file.size()) {
    return {.end = WalkEnd::end_of_data};
  }
  JpegSegment segment{.at = at, .marker = file[at + 1]};
  if (without_length(segment.marker)) {
    return {
        .item = segment,
        .next = at + 2,
        .end = segment.marker == jpeg_marker::kEndOfImage ? WalkEnd::end_mark : WalkEnd::walking};
  }
  const std::optional<std::uint16_t> length = big_endian_16(file, at + 2);
  if (!length) {
    return {.end = WalkEnd::overrun};
  }
  if (*length < 2) {
    return {.end = WalkEnd::malformed};
  }
  segment.length = *length;
  segment.data = present(file, at + 4, *length - 2U);
  if (!segment.whole()) {
    return {.item = segment, .end = WalkEnd::overrun};
  }
  // The length counts itself but not the marker: a length of 16 puts the next segment 18 bytes on.
  std::size_t next = at + 2 + *length;
  if (segment.marker == jpeg_marker::kStartOfScan) {
    // Coded data runs past 0xFF 0x00 and restart markers to the first other marker, or to the end
    // of the bytes; the next step starts at that marker.
    std::size_t coded_end = next_ff(file, next);
    while (coded_end + 1 < file.size() &&
           (file[coded_end + 1] == 0 || jpeg_marker::restart(file[coded_end + 1]))) {
      coded_end = next_ff(file, coded_end + 2);
    }
    segment.coded = file.subspan(next, coded_end - next);
    next = coded_end;
  }
  return {.item = segment, .next = next};
}

}  // namespace brelmo::sim
