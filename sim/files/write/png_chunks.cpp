/*
 * Puts an EXIF block into a PNG, held in memory or on disk, as its one eXIf chunk. The chunks
 * after the signature are walked by their length fields, and each eXIf chunk's span is noted. All
 * but the first are erased, and the first is replaced by a newly framed chunk. The disk form reads
 * the whole file, edits it in memory, then truncates and rewrites it. Bytes that lack the
 * signature, or that hold no eXIf chunk, come back unchanged.
 */
#include "sim/files/write/png_chunks.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// Length, type, the data and a CRC of 4 bytes.
constexpr std::size_t kChunkFrame = 12;

// Reads up to four bytes as a big-endian number, the way PNG stores chunk lengths: 00 00 01 0A
// gives 266.
std::uint32_t big_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char byte : bytes.substr(0, 4)) {
    value = (value << 8) | static_cast<std::uint8_t>(byte);
  }
  return value;
}

std::string big_endian_bytes(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
          static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string exif_chunk(std::string_view exif) {
  std::string body = "eXIf" + std::string(exif);
  const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size()));
  // The length counts the data only, and the CRC covers the type and the data, so 100 bytes of
  // EXIF make a chunk of 112 bytes.
  return big_endian_bytes(static_cast<std::uint32_t>(exif.size())) + body +
         big_endian_bytes(static_cast<std::uint32_t>(crc));
}

}  // namespace

void put_exif(std::string& file, std::string_view exif) {
  if (!std::string_view(file).starts_with(kSignature)) {
    return;
  }
  struct Span {
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Span> chunks;  // the eXIf chunks, in file order
  for (std::size_t at = kSignature.size(); at + kChunkFrame <= file.size();) {
    const std::string_view header(file.data() + at, 8);
    // Widened to 64 bits so that a length near 2^32 cannot wrap the sum; 266 data bytes at offset
    // 33 end at 311.
    const std::uint64_t end = at + kChunkFrame + std::uint64_t{big_endian(header)};
    if (end > file.size() || header.substr(4) == "IEND") {
      break;
    }
    if (header.substr(4) == "eXIf") {
      chunks.push_back({at, static_cast<std::size_t>(end)});
    }
    at = static_cast<std::size_t>(end);
  }
  if (chunks.empty()) {
    return;
  }
  // From the last, so that the places before stay where they are.
  for (auto chunk = chunks.rbegin(); chunk != std::prev(chunks.rend()); ++chunk) {
    file.erase(chunk->begin, chunk->end - chunk->begin);
  }
  // This is done last because replacing the first chunk changes its size, which would shift the
  // noted places of the later chunks.
  file.replace(chunks.front().begin, chunks.front().end - chunks.front().begin, exif_chunk(exif));
}

void put_exif(const std::filesystem::path& file, std::string_view exif) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      throw PictureError(std::string("cannot reread the written file: ") + std::strerror(errno));
    }
  }
  put_exif(bytes, exif);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    throw PictureError(std::string("cannot rewrite the written file: ") + std::strerror(errno));
  }
}

}  // namespace brelmo::sim
