#include "sim/files/metadata/jxl_boxes.hpp"

#include <brotli/decode.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/files/container/iso_boxes.hpp"
#include "sim/files/container/sniff.hpp"

namespace brelmo::sim {

namespace {

// Brotli output is taken this many bytes at a time.
constexpr std::size_t kChunk = std::size_t{64} << 10;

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
  const std::uint64_t offset = *big_endian_32(box, 0);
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
  if (sniff(file) != Container::jxl_boxes) {
    return found;
  }
  IsoBoxes boxes(file);
  // A box cut short is left out, as the loader leaves it.
  for (std::optional<IsoBox> box = boxes.next(); box && box->whole(); box = boxes.next()) {
    const bool compressed = box->type == "brob";
    std::string_view type = box->type;
    Bytes content = box->content;
    if (compressed) {
      if (content.size() < 4) {
        break;
      }
      type = as_text(content.first(4));
      content = content.subspan(4);
    }
    std::vector<std::uint8_t>* block = nullptr;
    const char* what = nullptr;
    std::uint64_t bound = 0;
    if (type == "Exif" && found.exif.empty()) {
      block = &found.exif;
      what = "EXIF";
      // The 4-byte offset is not part of the block.
      bound = bounds.bytes(BlockKind::exif) + 4;
    } else if (type == "xml " && found.xmp.empty()) {
      block = &found.xmp;
      what = "XMP";
      bound = bounds.bytes(BlockKind::xmp);
    } else {
      continue;
    }
    std::vector<std::uint8_t> held;
    const Inflated inflated = compressed ? brotli(content, bound, held)
                              : content.size() > bound
                                  ? Inflated::beyond_bound
                                  : (held.assign(content.begin(), content.end()), Inflated::whole);
    if (inflated == Inflated::beyond_bound) {
      found.left_out.push_back("its " + std::string(what) + " is larger than " +
                               byte_size(bound - (block == &found.exif ? 4 : 0)) + ": left out");
    } else if (inflated == Inflated::damaged) {
      found.left_out.push_back("its " + std::string(what) + " box is damaged: left out");
    } else {
      *block = block == &found.exif ? exif_block(held) : std::move(held);
    }
  }
  return found;
}

}  // namespace brelmo::sim
