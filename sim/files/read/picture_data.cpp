#include "sim/files/read/picture_data.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "sim/files/container/iso_boxes.hpp"
#include "sim/files/container/jpeg_segments.hpp"
#include "sim/files/container/png_chunks.hpp"
#include "sim/files/container/riff_chunks.hpp"
#include "sim/files/container/sniff.hpp"

namespace brelmo::sim {

namespace {

// Each 8 x 8 block of a Huffman-coded JPEG costs at least a 1-bit code
// (in a progressive file, in its DC scan): 64 pixels a bit at best.
constexpr std::uint64_t kJpegPixelsPerByte = 512;
// deflate codes at most 258 bytes in 2 bits (a match of the longest
// length with 1-bit length and distance codes): 1032 bytes a byte.
constexpr std::uint64_t kDeflateBytesPerByte = 1032;
// An LZW code of GIF is at most 12 bits and stands for at most 4096
// pixels: 4096 * 8 / 12 pixels a byte.
constexpr std::uint64_t kGifPixelsPer3Bytes = std::uint64_t{4096} * 2;

// Arithmetic coding (SOF9 to SOF15 but the DHT-like 0xCC) has no 1-bit floor
// per block: a flat picture codes in almost nothing.
bool arithmetic_frame(std::uint8_t marker) {
  return marker >= 0xC9 && marker <= 0xCF && marker != 0xCC;
}

// The entropy-coded data of every scan up to the end of the picture.
PictureData jpeg_data(Bytes file) {
  PictureData data{.format = "JPEG"};
  bool arithmetic = false;
  JpegSegments segments(file);
  while (const std::optional<JpegSegment> segment = segments.next()) {
    arithmetic = arithmetic || arithmetic_frame(segment->marker);
    if (segment->marker == jpeg_marker::kStartOfScan) {
      ++data.scans;
      data.bytes += segment->coded.size();
    }
  }
  data.most_pixels = arithmetic ? 0 : data.bytes * kJpegPixelsPerByte;
  return data;
}

// A chunk's type is four letters; anything else is not for a message.
std::string chunk_named(std::string_view type) {
  const bool letters = std::all_of(type.begin(), type.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  return letters ? "its " + std::string(type) + " chunk" : std::string("a chunk");
}

// The IDAT chunks of the picture, and from the header the bits of each
// pixel before compression.
PictureData png_data(Bytes file) {
  PictureData data{.format = "PNG"};
  std::uint64_t bits_per_pixel = 0;
  PngChunks chunks(file);
  while (const std::optional<PngChunk> chunk = chunks.next()) {
    if (chunk->type == "IHDR" && chunk->data.size() >= 13) {
      constexpr std::uint64_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
      const std::uint8_t colour_type = chunk->data[9];
      bits_per_pixel = colour_type < std::size(kChannels)
                           ? std::uint64_t{chunk->data[8]} * kChannels[colour_type]
                           : 0;
    } else if (chunk->type == "IDAT") {
      data.bytes += chunk->data.size();
    }
    if (chunk->data.size() < chunk->length) {
      data.overrun = chunk_named(chunk->type) + " claims " + std::to_string(chunk->length) +
                     " bytes, " + std::to_string(chunk->data.size()) + " are left";
    }
  }
  if (bits_per_pixel > 0) {
    data.most_pixels = data.bytes * kDeflateBytesPerByte * 8 / bits_per_pixel;
  }
  return data;
}

// Past a run of sub-blocks (each a length byte and that many bytes, ended
// by an empty one); returns the bytes they carry.
std::uint64_t skip_sub_blocks(Bytes file, std::size_t& at) {
  std::uint64_t bytes = 0;
  while (at < file.size() && file[at] != 0) {
    const std::size_t length = file[at];
    bytes += std::min(length, file.size() - at - 1);
    at += 1 + length;
  }
  ++at;
  return bytes;
}

std::size_t colour_table_size(std::uint8_t flags) {
  return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0;
}

// Extensions are skipped up to the first frame, whose LZW data is counted.
PictureData gif_data(Bytes file) {
  PictureData data{.format = "GIF"};
  if (file.size() < 13) {
    return data;
  }
  std::size_t at = 13 + colour_table_size(file[10]);
  while (at < file.size()) {
    const std::uint8_t block = file[at++];
    if (block == 0x21) {  // extension: its label, then sub-blocks
      ++at;
      skip_sub_blocks(file, at);
    } else if (block == 0x2C) {  // frame: descriptor, colour table, code size, data
      if (at + 9 > file.size()) {
        break;
      }
      at += 9 + colour_table_size(file[at + 8]) + 1;
      data.bytes = skip_sub_blocks(file, at);
      break;
    } else {
      break;
    }
  }
  data.most_pixels = data.bytes * kGifPixelsPer3Bytes / 3;
  return data;
}

// The RIFF chunks that hold the picture: lossy (VP8), lossless (VP8L),
// their alpha (ALPH) and animation frames (ANMF); EXIF, XMP and ICC chunks
// do not count. VP8's arithmetic coding and VP8L's one-symbol codes can
// code a flat picture in almost nothing: no bound on the pixels.
PictureData webp_data(Bytes file) {
  PictureData data{.format = "WebP"};
  RiffChunks chunks(file);
  while (const std::optional<RiffChunk> chunk = chunks.next()) {
    if (chunk->type == "VP8 " || chunk->type == "VP8L" || chunk->type == "ALPH" ||
        chunk->type == "ANMF") {
      data.bytes += chunk->data.size();
    }
  }
  return data;
}

// The boxes of an ISO base media file that hold coded data: HEIF and AVIF
// keep theirs in `mdat` (with EXIF and XMP, which cannot be told apart
// without reading the item tables), a JPEG XL container in `jxlc` or
// `jxlp`. Their coding has no floor per pixel either.
PictureData box_data(Bytes file, std::string_view format) {
  PictureData data{.format = format};
  IsoBoxes boxes(file);
  while (const std::optional<IsoBox> box = boxes.next()) {
    if (box->type == "mdat" || box->type == "jxlc" || box->type == "jxlp") {
      data.bytes += box->content.size();
    }
  }
  return data;
}

PictureData heif_data(Bytes file) { return box_data(file, "HEIF"); }
PictureData jxl_data(Bytes file) { return box_data(file, "JPEG XL"); }

}  // namespace

PictureData picture_data(std::span<const std::uint8_t> file) {
  constexpr std::pair<Container, PictureData (*)(Bytes)> kWalks[] = {
      {Container::jpeg, jpeg_data},      {Container::png, png_data},
      {Container::gif, gif_data},        {Container::webp, webp_data},
      {Container::iso_boxes, heif_data}, {Container::jxl_boxes, jxl_data},
  };
  const Container container = sniff(file);
  for (const auto& [walked, walk] : kWalks) {
    if (walked == container) {
      return walk(file);
    }
  }
  // TIFF, a bare JPEG XL code stream and the rest: the whole file.
  return {.format = "", .bytes = file.size()};
}

}  // namespace brelmo::sim
