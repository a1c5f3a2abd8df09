#include "sim/files/read/picture_data.hpp"

#include <algorithm>
#include <cstring>

namespace brelmo::sim {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Each 8 x 8 block of a Huffman-coded JPEG costs at least a 1-bit code
// (in a progressive file, in its DC scan): 64 pixels a bit at best.
constexpr std::uint64_t kJpegPixelsPerByte = 512;
// deflate codes at most 258 bytes in 2 bits (a match of the longest
// length with 1-bit length and distance codes): 1032 bytes a byte.
constexpr std::uint64_t kDeflateBytesPerByte = 1032;
// An LZW code of GIF is at most 12 bits and stands for at most 4096
// pixels: 4096 * 8 / 12 pixels a byte.
constexpr std::uint64_t kGifPixelsPer3Bytes = std::uint64_t{4096} * 2;

bool starts_with(Bytes file, std::string_view magic) {
  return file.size() >= magic.size() && std::memcmp(file.data(), magic.data(), magic.size()) == 0;
}

bool restart_marker(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Arithmetic coding (SOF9 to SOF15 but the DHT-like 0xCC) has no 1-bit floor
// per block: a flat picture codes in almost nothing.
bool arithmetic_frame(std::uint8_t marker) {
  return marker >= 0xC9 && marker <= 0xCF && marker != 0xCC;
}

// From the first marker after the start of image to the end of image.
PictureData jpeg_data(Bytes file) {
  PictureData data{.format = "JPEG"};
  bool arithmetic = false;
  std::size_t at = 2;
  while (at < file.size()) {
    // Bytes before a marker are skipped, as libjpeg does (with a warning).
    const void* found = std::memchr(file.data() + at, 0xFF, file.size() - at);
    if (found == nullptr) {
      break;
    }
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - file.data());
    if (at + 1 >= file.size()) {
      break;
    }
    const std::uint8_t marker = file[at + 1];
    at += 2;
    if (marker == 0xFF) {  // a fill byte before the marker
      --at;
      continue;
    }
    if (marker == 0xD9) {  // end of image
      break;
    }
    if (marker == 0 || marker == 0xD8 || marker == 0x01 || restart_marker(marker)) {  // no length
      continue;
    }
    if (at + 2 > file.size()) {
      break;
    }
    const std::size_t length = (std::size_t{file[at]} << 8) | file[at + 1];
    if (length < 2) {
      break;
    }
    arithmetic = arithmetic || arithmetic_frame(marker);
    at = std::min(at + length, file.size());
    if (marker != 0xDA) {
      continue;
    }
    // A scan: its coded data runs to the next marker other than a restart
    // marker (0xFF 0x00 is a coded 0xFF byte).
    ++data.scans;
    const std::size_t start = at;
    while (at < file.size()) {
      const void* next = std::memchr(file.data() + at, 0xFF, file.size() - at);
      if (next == nullptr) {
        at = file.size();
        break;
      }
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - file.data());
      if (at + 1 < file.size() && file[at + 1] != 0 && !restart_marker(file[at + 1])) {
        break;
      }
      at += 2;
    }
    at = std::min(at, file.size());
    data.bytes += at - start;
  }
  data.most_pixels = arithmetic ? 0 : data.bytes * kJpegPixelsPerByte;
  return data;
}

std::uint32_t big_endian(Bytes file, std::size_t at) {
  return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
         (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
}

// The IDAT chunks of the picture, and from the header the bits of each
// pixel before compression.
PictureData png_data(Bytes file) {
  PictureData data{.format = "PNG"};
  std::uint64_t bits_per_pixel = 0;
  std::size_t at = 8;
  while (at + 8 <= file.size()) {
    const std::uint64_t length = big_endian(file, at);
    const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    at += 8;
    const std::uint64_t present = std::min<std::uint64_t>(length, file.size() - at);
    if (type == "IHDR" && present >= 13) {
      constexpr std::uint64_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
      const std::uint8_t colour_type = file[at + 9];
      bits_per_pixel = colour_type < std::size(kChannels)
                           ? std::uint64_t{file[at + 8]} * kChannels[colour_type]
                           : 0;
    } else if (type == "IDAT") {
      data.bytes += present;
    } else if (type == "IEND") {
      break;
    }
    if (present < length) {
      // A chunk's type is four letters; anything else is not for a message.
      const bool letters = std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      });
      data.overrun = (letters ? "its " + std::string(type) + " chunk" : std::string("a chunk")) +
                     " claims " + std::to_string(length) + " bytes, " + std::to_string(present) +
                     " are left";
      break;
    }
    at += length + 4;  // and the CRC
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

std::uint32_t little_endian(Bytes file, std::size_t at) {
  return (std::uint32_t{file[at + 3]} << 24) | (std::uint32_t{file[at + 2]} << 16) |
         (std::uint32_t{file[at + 1]} << 8) | file[at];
}

// The RIFF chunks that hold the picture: lossy (VP8), lossless (VP8L),
// their alpha (ALPH) and animation frames (ANMF); EXIF, XMP and ICC chunks
// do not count. VP8's arithmetic coding and VP8L's one-symbol codes can
// code a flat picture in almost nothing: no bound on the pixels.
PictureData webp_data(Bytes file) {
  PictureData data{.format = "WebP"};
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::string_view type(reinterpret_cast<const char*>(file.data() + at), 4);
    const std::uint64_t length = little_endian(file, at + 4);
    at += 8;
    const std::uint64_t present = std::min<std::uint64_t>(length, file.size() - at);
    if (type == "VP8 " || type == "VP8L" || type == "ALPH" || type == "ANMF") {
      data.bytes += present;
    }
    if (present < length) {
      break;
    }
    at += length + (length & 1);  // chunks are padded to an even size
  }
  return data;
}

// The boxes of an ISO base media file that hold coded data: HEIF and AVIF
// keep theirs in `mdat` (with EXIF and XMP, which cannot be told apart
// without reading the item tables), a JPEG XL container in `jxlc` or
// `jxlp`. Their coding has no floor per pixel either.
PictureData box_data(Bytes file, std::string_view format) {
  PictureData data{.format = format};
  std::size_t at = 0;
  while (at + 8 <= file.size()) {
    std::uint64_t length = big_endian(file, at);
    const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    std::uint64_t header = 8;
    if (length == 1 && at + 16 <= file.size()) {  // a 64-bit length follows
      length = (std::uint64_t{big_endian(file, at + 8)} << 32) | big_endian(file, at + 12);
      header = 16;
    } else if (length == 0) {  // to the end of the file
      length = file.size() - at;
    }
    if (length < header) {
      break;
    }
    const std::uint64_t present = std::min<std::uint64_t>(length, file.size() - at) - header;
    if (type == "mdat" || type == "jxlc" || type == "jxlp") {
      data.bytes += present;
    }
    if (present < length - header) {
      break;
    }
    at += length;
  }
  return data;
}

}  // namespace

PictureData picture_data(std::span<const std::uint8_t> file) {
  if (starts_with(file, "\xFF\xD8")) {
    return jpeg_data(file);
  }
  if (starts_with(file, "\x89PNG\r\n\x1A\n")) {
    return png_data(file);
  }
  if (starts_with(file, "GIF8")) {
    return gif_data(file);
  }
  if (starts_with(file, "RIFF") && file.size() >= 12 &&
      std::memcmp(file.data() + 8, "WEBP", 4) == 0) {
    return webp_data(file);
  }
  if (file.size() >= 8 && std::memcmp(file.data() + 4, "ftyp", 4) == 0) {
    return box_data(file, "HEIF");
  }
  if (starts_with(file, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) {
    return box_data(file, "JPEG XL");
  }
  // TIFF, a bare JPEG XL code stream and the rest: the whole file.
  return {.format = "", .bytes = file.size()};
}

}  // namespace brelmo::sim
