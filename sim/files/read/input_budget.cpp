#include "sim/files/read/input_budget.hpp"

#include <algorithm>
#include <optional>

#include "sim/files/base/memory_model.hpp"
#include "sim/files/container/jpeg_segments.hpp"
#include "sim/files/container/png_chunks.hpp"
#include "sim/files/container/riff_chunks.hpp"
#include "sim/files/container/sniff.hpp"

namespace brelmo::sim {

namespace {

// The largest picture read unless the limits say otherwise: above the
// 100-megapixel photographs of medium-format cameras, below what a
// decompression bomb claims. (Security policies of other picture tools set
// the same kind of limit, such as 128 megapixels.)
constexpr std::uint64_t kDefaultMostPixels = 128'000'000;
// A picture stored as it is, at 16 bits for each of red, green, blue and
// alpha, is 8 bytes a pixel; a ninth covers the format's own structure
// (PNG's filter bytes and stored deflate blocks, a TIFF's strips).
constexpr std::uint64_t kMostBytesPerPixel = 9;
// Room for the file's own structure besides its picture and metadata.
constexpr std::uint64_t kStructureBytes = std::uint64_t{1} << 20;

// What the first bytes say of the picture: its pixels (all frames of an
// animated PNG) once its header is among them.
struct Header {
  bool early = false;  // the format puts its header before its picture data
  std::optional<std::uint64_t> pixels = std::nullopt;
};

// IHDR first, then the metadata chunks, acTL (the frames of an animated
// PNG) and the picture data: settled once the picture data is reached.
Header png_header(Bytes file) {
  Header header{.early = true};
  PngChunks chunks(file);
  const std::optional<PngChunk> first = chunks.next();
  if (!first || first->type != "IHDR") {
    return header;
  }
  const std::optional<std::uint32_t> columns = big_endian_32(first->data, 0);
  const std::optional<std::uint32_t> rows = big_endian_32(first->data, 4);
  if (!columns || !rows) {
    return header;
  }
  std::uint64_t frames = 1;
  while (const std::optional<PngChunk> chunk = chunks.next()) {
    if (chunk->type == "acTL") {
      frames = std::max<std::uint64_t>(1, big_endian_32(chunk->data, 0).value_or(1));
    } else if (chunk->type == "IDAT") {
      header.pixels = std::uint64_t{*columns} * *rows * frames;
      break;
    }
  }
  return header;
}

// The start of frame, after the application segments.
Header jpeg_header(Bytes file) {
  Header header{.early = true};
  JpegSegments segments(file);
  while (const std::optional<JpegSegment> segment = segments.next()) {
    if (jpeg_marker::frame(segment->marker)) {
      // Precision, then rows and columns.
      const std::optional<std::uint16_t> rows = big_endian_16(segment->data, 1);
      const std::optional<std::uint16_t> columns = big_endian_16(segment->data, 3);
      if (rows && columns) {
        header.pixels = std::uint64_t{*rows} * *columns;
      }
      break;
    }
    if (segment->marker == jpeg_marker::kStartOfScan) {
      break;
    }
  }
  return header;
}

Header header_of(Bytes first) {
  switch (sniff(first)) {
    case Container::png:
      return png_header(first);
    case Container::jpeg:
      return jpeg_header(first);
    default:
      return {};
  }
}

}  // namespace

std::uint64_t most_pixels(const ReadLimits& limits) {
  return limits.max_pixels != 0 ? limits.max_pixels : kDefaultMostPixels;
}

InputBudget input_budget(Bytes first, const ReadLimits& limits, std::uint64_t metadata_bytes) {
  const std::uint64_t around = metadata_bytes + kStructureBytes;
  // A RIFF file says its own size.
  if (sniff(first) == Container::webp) {
    const std::uint64_t stated = *riff_size(first);
    return {std::min(stated + 8, most_pixels(limits) * kMostBytesPerPixel + around), true};
  }
  const Header header = header_of(first);
  const std::uint64_t most = most_pixels(limits);
  if (header.pixels) {
    return {std::min(*header.pixels, most) * kMostBytesPerPixel + around, true};
  }
  if (header.early) {
    // Its header is not yet among the bytes: it comes at most after the
    // metadata.
    return {around, false};
  }
  return {std::min(most * kMostBytesPerPixel + around, memory_available()), false};
}

}  // namespace brelmo::sim
