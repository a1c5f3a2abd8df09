#include "sim/files/write/png_chunks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// Length, type; then the data and a CRC of 4 bytes.
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kChunkFrame = 12;

struct Span {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Reads `size` bytes at `offset` into `into`; false when the file ends first.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, char* into)>;

// The first eXIf chunk after an IDAT chunk when one came before the IDAT
// too, walking the chunks' headers.
std::optional<Span> late_exif(std::uint64_t file_size, const ReadAt& read) {
  std::array<char, kChunkHeader> header{};
  if (!read(0, kSignature.size(), header.data()) ||
      std::string_view(header.data(), kSignature.size()) != kSignature) {
    return std::nullopt;
  }
  bool after_data = false;
  bool early_exif = false;
  for (std::uint64_t at = kSignature.size(); at + kChunkFrame <= file_size;) {
    if (!read(at, kChunkHeader, header.data())) {
      return std::nullopt;
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(header[i]); };
    const std::uint64_t length = std::uint64_t{byte(0)} << 24 | std::uint64_t{byte(1)} << 16 |
                                 std::uint64_t{byte(2)} << 8 | std::uint64_t{byte(3)};
    const std::string_view type(header.data() + 4, 4);
    const std::uint64_t end = at + kChunkFrame + length;
    if (end > file_size) {
      return std::nullopt;
    }
    if (type == "IDAT") {
      after_data = true;
    } else if (type == "eXIf" && after_data && early_exif) {
      return Span{at, end};
    } else if (type == "eXIf") {
      early_exif = !after_data;
    } else if (type == "IEND") {
      return std::nullopt;
    }
    at = end;
  }
  return std::nullopt;
}

}  // namespace

void drop_late_exif(std::string& file) {
  const auto chunk =
      late_exif(file.size(), [&](std::uint64_t offset, std::size_t size, char* into) {
        if (offset + size > file.size()) {
          return false;
        }
        std::memcpy(into, file.data() + offset, size);
        return true;
      });
  if (chunk) {
    file.erase(chunk->begin, chunk->end - chunk->begin);
  }
}

void drop_late_exif(const std::filesystem::path& file) {
  const int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) {
    throw PictureError(std::string("cannot reopen the written file: ") + std::strerror(errno));
  }
  struct Closer {
    int descriptor;
    ~Closer() { close(descriptor); }
  } const closer{descriptor};
  const off_t size = lseek(descriptor, 0, SEEK_END);
  const auto read_at = [&](std::uint64_t offset, std::size_t count, char* into) {
    return pread(descriptor, into, count, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(count);
  };
  const auto chunk = late_exif(static_cast<std::uint64_t>(size), read_at);
  if (!chunk) {
    return;
  }
  // What follows it is the end chunk, and at most a few small chunks.
  std::string rest(static_cast<std::size_t>(static_cast<std::uint64_t>(size) - chunk->end), '\0');
  if (!read_at(chunk->end, rest.size(), rest.data()) ||
      pwrite(descriptor, rest.data(), rest.size(), static_cast<off_t>(chunk->begin)) !=
          static_cast<ssize_t>(rest.size()) ||
      ftruncate(descriptor, static_cast<off_t>(chunk->begin + rest.size())) != 0) {
    throw PictureError(std::string("cannot rewrite the written file: ") + std::strerror(errno));
  }
}

}  // namespace brelmo::sim
