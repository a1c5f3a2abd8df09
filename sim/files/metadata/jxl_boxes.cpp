#include "sim/files/metadata/jxl_boxes.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace brelmo::sim {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view kExifHeader("Exif\0\0", 6);
constexpr std::string_view kContainerSignature("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12);
// Brotli output is taken this many bytes at a time.
constexpr std::size_t kChunk = std::size_t{64} << 10;

std::uint64_t big_endian(Bytes bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = (value << 8) | bytes[at + i];
  }
  return value;
}

// One box of the container: its type and its content.
struct Box {
  std::string_view type;
  Bytes content;
};

// The box at `at`, or none when the file is cut short or the size is
// impossible. A size of 0 runs to the end of the file; 1 means a 64-bit
// size follows the type.
bool box_at(Bytes file, std::size_t at, Box& box, std::size_t& next) {
  if (file.size() - at < 8) {
    return false;
  }
  std::uint64_t size = big_endian(file, at, 4);
  std::size_t header = 8;
  if (size == 1) {
    if (file.size() - at < 16) {
      return false;
    }
    size = big_endian(file, at + 8, 8);
    header = 16;
  } else if (size == 0) {
    size = file.size() - at;
  }
  if (size < header || size > file.size() - at) {
    return false;
  }
  box.type = std::string_view(reinterpret_cast<const char*>(file.data() + at + 4), 4);
  box.content = file.subspan(at + header, static_cast<std::size_t>(size) - header);
  next = at + static_cast<std::size_t>(size);
  return true;
}

struct BrotliDecoder {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

enum class Inflated { whole, beyond_bound, damaged };

// A Brotli stream decompressed into `out`, never more than `most` bytes:
// a few bytes of Brotli can claim gigabytes.
Inflated brotli(Bytes stream, std::uint64_t most, std::vector<std::uint8_t>& out) {
  const std::unique_ptr<BrotliDecoderState, BrotliDecoder> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) {
    return Inflated::damaged;
  }
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + kChunk);
    std::size_t available_out = kChunk;
    std::uint8_t* next_out = out.data() + used;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.resize(out.size() - available_out);
    if (out.size() > most) {
      out.clear();
      return Inflated::beyond_bound;
    }
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      return Inflated::whole;
    }
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.clear();
      return Inflated::damaged;
    }
  }
}

// An `Exif` box: the offset of the TIFF header (4 bytes, big-endian), then
// the block. As libvips keeps an EXIF block: "Exif\0\0" and the TIFF header.
std::vector<std::uint8_t> exif_block(const std::vector<std::uint8_t>& box) {
  if (box.size() < 4) {
    return {};
  }
  const std::uint64_t offset = big_endian(box, 0, 4);
  if (offset >= box.size() - 4) {
    return {};
  }
  std::vector<std::uint8_t> block(kExifHeader.begin(), kExifHeader.end());
  block.insert(block.end(), box.begin() + 4 + static_cast<std::ptrdiff_t>(offset), box.end());
  return block;
}

}  // namespace

FoundBlocks jxl_blocks(std::span<const std::uint8_t> file, const MetadataBounds& bounds) {
  FoundBlocks found;
  if (file.size() < kContainerSignature.size() ||
      std::memcmp(file.data(), kContainerSignature.data(), kContainerSignature.size()) != 0) {
    return found;
  }
  Box box;
  for (std::size_t at = 0, next = 0; box_at(file, at, box, next); at = next) {
    bool compressed = box.type == "brob";
    if (compressed) {
      if (box.content.size() < 4) {
        break;
      }
      box.type = std::string_view(reinterpret_cast<const char*>(box.content.data()), 4);
      box.content = box.content.subspan(4);
    }
    std::vector<std::uint8_t>* block = nullptr;
    const char* what = nullptr;
    std::uint64_t bound = 0;
    if (box.type == "Exif" && found.exif.empty()) {
      block = &found.exif;
      what = "EXIF";
      // The 4-byte offset is not part of the block.
      bound = bounds.exif_bytes + 4;
    } else if (box.type == "xml " && found.xmp.empty()) {
      block = &found.xmp;
      what = "XMP";
      bound = bounds.xmp_bytes;
    } else {
      continue;
    }
    std::vector<std::uint8_t> content;
    const Inflated inflated =
        compressed ? brotli(box.content, bound, content)
        : box.content.size() > bound
            ? Inflated::beyond_bound
            : (content.assign(box.content.begin(), box.content.end()), Inflated::whole);
    if (inflated == Inflated::beyond_bound) {
      found.left_out.push_back("its " + std::string(what) + " is larger than " +
                               byte_size(bound - (block == &found.exif ? 4 : 0)) + ": left out");
    } else if (inflated == Inflated::damaged) {
      found.left_out.push_back("its " + std::string(what) + " box is damaged: left out");
    } else {
      *block = block == &found.exif ? exif_block(content) : std::move(content);
    }
  }
  return found;
}

}  // namespace brelmo::sim
