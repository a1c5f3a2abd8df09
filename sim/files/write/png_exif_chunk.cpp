/*
 * Puts an EXIF block into a PNG, held in memory or on disk, as its one eXIf chunk. The container
 * helpers decide whether the bytes are a PNG and walk its chunks. Each eXIf chunk's span is noted,
 * all but the first are erased, and the first is replaced by a newly framed chunk. The disk form
 * reads the whole file and then truncates and rewrites it.
 */
#include "sim/files/write/png_exif_chunk.hpp"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "sim/files/container/png_chunks.hpp"
#include "sim/files/container/sniff.hpp"
#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

std::string big_endian_text(std::uint32_t value) {
  // The four bytes come as an array and are copied into a string, so that the length, the body and
  // the CRC can be joined with +.
  const std::array<std::uint8_t, 4> bytes = big_endian_bytes(value);
  return {bytes.begin(), bytes.end()};
}

std::string exif_chunk(std::string_view exif) {
  std::string body = "eXIf" + std::string(exif);
  const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size()));
  return big_endian_text(static_cast<std::uint32_t>(exif.size())) + body +
         big_endian_text(static_cast<std::uint32_t>(crc));
}

}  // namespace

void put_exif(std::string& file, std::string_view exif) {
  if (sniff(as_bytes(file)) != Container::png) {
    return;
  }
  struct Span {
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Span> chunks;  // the eXIf chunks, in file order
  PngChunks walk(as_bytes(file));
  // The walk ends at the first chunk that is not whole, so an eXIf chunk after such a chunk is
  // neither erased nor replaced.
  for (std::optional<PngChunk> chunk = walk.next(); chunk && chunk->whole(); chunk = walk.next()) {
    if (chunk->type == "eXIf") {
      chunks.push_back({chunk->at, chunk->end()});
    }
  }
  if (chunks.empty()) {
    return;
  }
  // From the last, so that the places before stay where they are.
  for (auto chunk = chunks.rbegin(); chunk != std::prev(chunks.rend()); ++chunk) {
    file.erase(chunk->begin, chunk->end - chunk->begin);
  }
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
  // Tested after close(), which flushes, so that a failure while writing out the buffered bytes is
  // caught as well.
  if (!out) {
    throw PictureError(std::string("cannot rewrite the written file: ") + std::strerror(errno));
  }
}

}  // namespace brelmo::sim
