#include "sim/files/container/jpeg_segments.hpp"

#include <cstring>

namespace brelmo::sim {

namespace {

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

std::optional<JpegSegment> JpegSegments::next() {
  if (end_ != WalkEnd::walking) {
    return std::nullopt;
  }
  // To the marker: past anything that is not one, fill bytes and a 0xFF 0x00
  // outside a scan included.
  std::size_t at = next_ff(file_, at_);
  while (at + 1 < file_.size() && (file_[at + 1] == 0xFF || file_[at + 1] == 0)) {
    at = file_[at + 1] == 0xFF ? at + 1 : next_ff(file_, at + 2);
  }
  if (at + 1 >= file_.size()) {
    end_ = WalkEnd::end_of_data;
    return std::nullopt;
  }
  JpegSegment segment{.at = at, .marker = file_[at + 1]};
  if (without_length(segment.marker)) {
    at_ = at + 2;
    if (segment.marker == jpeg_marker::kEndOfImage) {
      end_ = WalkEnd::end_mark;
    }
    return segment;
  }
  const std::optional<std::uint16_t> length = big_endian_16(file_, at + 2);
  if (!length) {
    end_ = WalkEnd::overrun;
    return std::nullopt;
  }
  if (*length < 2) {
    end_ = WalkEnd::malformed;
    return std::nullopt;
  }
  segment.length = *length;
  segment.data = present(file_, at + 4, *length - 2U);
  if (!segment.whole()) {
    end_ = WalkEnd::overrun;
    return segment;
  }
  at_ = at + 2 + *length;
  if (segment.marker == jpeg_marker::kStartOfScan) {
    std::size_t coded_end = next_ff(file_, at_);
    while (coded_end + 1 < file_.size() &&
           (file_[coded_end + 1] == 0 || jpeg_marker::restart(file_[coded_end + 1]))) {
      coded_end = next_ff(file_, coded_end + 2);
    }
    segment.coded = file_.subspan(at_, coded_end - at_);
    at_ = coded_end;
  }
  return segment;
}

}  // namespace brelmo::sim
