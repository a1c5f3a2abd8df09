#include "sim/files/read/png_zlib_check.hpp"

#include <zlib.h>

#include <array>
#include <optional>
#include <string_view>

#include "sim/files/container/png_chunks.hpp"
#include "sim/files/container/sniff.hpp"

namespace brelmo::sim {

namespace {

// The bytes the header's rows take before compression, a filter byte each;
// interlaced, the seven passes' rows are bounded by twice the rows and more
// than one partial byte each.
std::uint64_t raw_size(Bytes header) {
  constexpr std::uint64_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
  const std::uint64_t columns = *big_endian_32(header, 0);
  const std::uint64_t rows = *big_endian_32(header, 4);
  const std::uint8_t colour_type = header[9];
  const std::uint64_t bits =
      colour_type < std::size(kChannels) ? std::uint64_t{header[8]} * kChannels[colour_type] : 0;
  const std::uint64_t plain = rows * (1 + (columns * bits + 7) / 8);
  return header[12] == 0 ? plain : plain + 4 * rows + 16;
}

class Inflater {
 public:
  Inflater() { ready_ = inflateInit(&stream_) == Z_OK; }
  ~Inflater() {
    if (ready_) {
      inflateEnd(&stream_);
    }
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates `data`, the output thrown away; false once the stream is
  // done with (ended, damaged, or past `most` output bytes).
  bool feed(Bytes data, std::uint64_t most) {
    stream_.next_in = const_cast<Bytef*>(data.data());
    stream_.avail_in = static_cast<uInt>(data.size());
    while (ready_ && stream_.avail_in > 0) {
      stream_.next_out = window_.data();
      stream_.avail_out = static_cast<uInt>(window_.size());
      status_ = inflate(&stream_, Z_NO_FLUSH);
      if (status_ != Z_OK || stream_.total_out > most) {
        return false;
      }
    }
    return ready_;
  }

  std::string damage() const {
    if (status_ != Z_DATA_ERROR) {
      return "";
    }
    if (stream_.msg != nullptr && std::string_view(stream_.msg) == "incorrect data check") {
      return "its picture data fails its zlib checksum";
    }
    return std::string("its picture data is damaged (zlib: ") +
           (stream_.msg != nullptr ? stream_.msg : "unusable") + ")";
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
  int status_ = Z_OK;
  std::array<Bytef, std::size_t{1} << 16> window_{};
};

}  // namespace

std::string png_zlib_damage(std::span<const std::uint8_t> file) {
  if (sniff(file) != Container::png) {
    return "";
  }
  Inflater inflater;
  std::uint64_t most = 0;
  PngChunks chunks(file);
  while (const std::optional<PngChunk> chunk = chunks.next()) {
    if (chunk->type == "IDAT" && chunk->crc &&
        crc32(crc32(0, reinterpret_cast<const Bytef*>(chunk->type.data()), 4), chunk->data.data(),
              static_cast<uInt>(chunk->data.size())) != *chunk->crc) {
      // libpng may stop before the last chunk, once the last row is out.
      return "its IDAT chunk fails its CRC";
    }
    if (chunk->type == "IHDR" && chunk->data.size() >= 13) {
      most = raw_size(chunk->data.first(13));
    } else if (chunk->type == "IDAT" && !inflater.feed(chunk->data, most)) {
      break;
    }
  }
  return inflater.damage();
}

}  // namespace brelmo::sim
