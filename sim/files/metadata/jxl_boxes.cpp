#include "sim/files/metadata/jxl_boxes.hpp"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace brelmo::sim {

namespace {

constexpr std::string_view kExifHeader("Exif\0\0", 6);
// The buffer a box is decompressed into starts this large and doubles.
constexpr std::size_t kFirstBuffer = std::size_t{64} << 10;

// A box's content, grown through libjxl's box buffer up to `most` bytes.
class BoxContent {
 public:
  BoxContent(JxlDecoder* decoder, std::uint64_t most) : decoder_(decoder), most_(most) {}

  // The box is starting: its first bytes go here.
  bool start() { return give(std::min<std::uint64_t>(kFirstBuffer, most_ + 1)); }
  // The buffer is full: false when the box is beyond `most`, and then no
  // buffer is set, so that the decoder skips the rest of it unread.
  bool grow() {
    const std::size_t left = JxlDecoderReleaseBoxBuffer(decoder_);
    bytes_.resize(bytes_.size() - left);
    if (bytes_.size() > most_) {
      bytes_.clear();
      return false;
    }
    return give(std::min<std::uint64_t>(bytes_.size() * 2, most_ + 1) - bytes_.size());
  }
  // The box has ended.
  std::vector<std::uint8_t> finish() {
    const std::size_t left = JxlDecoderReleaseBoxBuffer(decoder_);
    bytes_.resize(bytes_.size() - left);
    return std::move(bytes_);
  }

 private:
  bool give(std::uint64_t more) {
    const std::size_t used = bytes_.size();
    bytes_.resize(used + static_cast<std::size_t>(std::max<std::uint64_t>(more, 1)));
    return JxlDecoderSetBoxBuffer(decoder_, bytes_.data() + used, bytes_.size() - used) ==
           JXL_DEC_SUCCESS;
  }

  JxlDecoder* decoder_;
  std::uint64_t most_;
  std::vector<std::uint8_t> bytes_;
};

// An `Exif` box: the offset of the TIFF header (4 bytes, big-endian), then
// the block. As libvips keeps an EXIF block: "Exif\0\0" and the TIFF header.
std::vector<std::uint8_t> exif_block(const std::vector<std::uint8_t>& box) {
  if (box.size() < 4) {
    return {};
  }
  const std::uint64_t offset = (std::uint64_t{box[0]} << 24) | (std::uint64_t{box[1]} << 16) |
                               (std::uint64_t{box[2]} << 8) | box[3];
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
  if (JxlSignatureCheck(file.data(), file.size()) != JXL_SIG_CONTAINER) {
    return found;
  }
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
      JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), file.data(), file.size()) != JXL_DEC_SUCCESS) {
    return found;
  }
  JxlDecoderCloseInput(decoder.get());
  // The box being read: which block it is, its bound, and its content.
  std::vector<std::uint8_t>* block = nullptr;
  const char* what = nullptr;
  std::uint64_t bound = 0;
  std::optional<BoxContent> content;
  const auto finish = [&] {
    if (content && block != nullptr) {
      std::vector<std::uint8_t> bytes = content->finish();
      *block = block == &found.exif ? exif_block(bytes) : std::move(bytes);
    }
    content.reset();
    block = nullptr;
  };
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    if (status == JXL_DEC_BOX) {
      finish();
      JxlBoxType type{};
      if (JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) {
        break;
      }
      const std::string_view name(type, sizeof type);
      if (name == "Exif" && found.exif.empty()) {
        block = &found.exif;
        what = "EXIF";
        // The 4-byte offset is not part of the block.
        bound = bounds.exif_bytes + 4;
      } else if (name == "xml " && found.xmp.empty()) {
        block = &found.xmp;
        what = "XMP";
        bound = bounds.xmp_bytes;
      } else {
        continue;
      }
      content.emplace(decoder.get(), bound);
      if (!content->start()) {
        break;
      }
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && content) {
      if (!content->grow()) {
        // libjxl would still decompress the rest of the box to skip it:
        // the walk stops here.
        found.left_out.push_back("its " + std::string(what) + " is larger than " +
                                 byte_size(bound - (block == &found.exif ? 4 : 0)) +
                                 ": left out, with any box after it");
        content.reset();
        break;
      }
    } else if (status == JXL_DEC_SUCCESS) {
      finish();
      break;
    } else {
      // Damaged or cut short: a box not read to its end is not kept.
      content.reset();
      break;
    }
  }
  return found;
}

}  // namespace brelmo::sim
