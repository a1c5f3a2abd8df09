#include "sim/files/read/input_budget.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "sim/files/base/memory_model.hpp"

namespace brelmo::sim {

namespace {

using Bytes = std::span<const std::uint8_t>;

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

bool starts_with(Bytes file, std::string_view magic) {
  return file.size() >= magic.size() && std::memcmp(file.data(), magic.data(), magic.size()) == 0;
}

std::uint32_t big_endian(Bytes file, std::size_t at) {
  return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
         (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
}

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
  if (file.size() < 24 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) {
    return header;
  }
  const std::uint64_t pixels = std::uint64_t{big_endian(file, 16)} * big_endian(file, 20);
  std::uint64_t frames = 1;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint64_t length = big_endian(file, at);
    const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    if (type == "acTL" && at + 12 <= file.size()) {
      frames = std::max<std::uint64_t>(1, big_endian(file, at + 8));
    }
    if (type == "IDAT") {
      header.pixels = pixels * frames;
      break;
    }
    at += 12 + length;
  }
  return header;
}

// The start of frame, after the application segments (a segment's length
// bounds each; bytes between segments are skipped, as libjpeg does).
Header jpeg_header(Bytes file) {
  Header header{.early = true};
  std::size_t at = 2;
  while (at + 9 <= file.size()) {
    const void* found = std::memchr(file.data() + at, 0xFF, file.size() - at);
    if (found == nullptr) {
      break;
    }
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - file.data());
    if (at + 9 > file.size()) {
      break;
    }
    const std::uint8_t marker = file[at + 1];
    if (marker == 0xFF || marker == 0 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      ++at;
      continue;
    }
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      const std::uint64_t rows = (std::uint64_t{file[at + 5]} << 8) | file[at + 6];
      const std::uint64_t columns = (std::uint64_t{file[at + 7]} << 8) | file[at + 8];
      header.pixels = rows * columns;
      break;
    }
    if (marker == 0xDA || marker == 0xD9) {
      break;
    }
    at += 2 + ((std::size_t{file[at + 2]} << 8) | file[at + 3]);
  }
  return header;
}

Header header_of(Bytes first) {
  if (starts_with(first, "\x89PNG\r\n\x1A\n")) {
    return png_header(first);
  }
  if (starts_with(first, "\xFF\xD8")) {
    return jpeg_header(first);
  }
  return {};
}

}  // namespace

std::uint64_t most_pixels(const ReadLimits& limits) {
  return limits.max_pixels != 0 ? limits.max_pixels : kDefaultMostPixels;
}

InputBudget input_budget(Bytes first, const ReadLimits& limits, std::uint64_t metadata_bytes) {
  const std::uint64_t around = metadata_bytes + kStructureBytes;
  // A RIFF file says its own size.
  if (starts_with(first, "RIFF") && first.size() >= 12 &&
      std::memcmp(first.data() + 8, "WEBP", 4) == 0) {
    const std::uint64_t stated = std::uint64_t{first[4]} | (std::uint64_t{first[5]} << 8) |
                                 (std::uint64_t{first[6]} << 16) | (std::uint64_t{first[7]} << 24);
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
