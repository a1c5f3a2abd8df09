// Bounded reading of bytes that come from outside: every read names its
// place and width, and a read that would pass the end gives nothing rather
// than touching memory beyond it. The containers' walks and every reader
// of a number in a file's bytes go through here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brelmo::sim {

using Bytes = std::span<const std::uint8_t>;

enum class ByteOrder { big, little };

// The unsigned number of `width` bytes (1 to 8) at `at`; none when they
// are not all within `bytes`.
std::optional<std::uint64_t> number_at(Bytes bytes, std::size_t at, std::size_t width,
                                       ByteOrder order);

inline std::optional<std::uint32_t> big_endian_32(Bytes bytes, std::size_t at) {
  const auto value = number_at(bytes, at, 4, ByteOrder::big);
  return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

inline std::optional<std::uint16_t> big_endian_16(Bytes bytes, std::size_t at) {
  const auto value = number_at(bytes, at, 2, ByteOrder::big);
  return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
}

inline std::optional<std::uint32_t> little_endian_32(Bytes bytes, std::size_t at) {
  const auto value = number_at(bytes, at, 4, ByteOrder::little);
  return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

// The four bytes of `value`, most significant first.
std::array<std::uint8_t, 4> big_endian_bytes(std::uint32_t value);

// The bytes as characters (a chunk's type, a keyword), and the reverse.
inline std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline bool starts_with(Bytes bytes, std::string_view start) {
  return as_text(bytes).starts_with(start);
}

// The `count` bytes at `at`, or as many of them as there are.
inline Bytes present(Bytes bytes, std::size_t at, std::uint64_t count) {
  if (at >= bytes.size()) {
    return {};
  }
  return bytes.subspan(at,
                       static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes.size() - at)));
}

}  // namespace brelmo::sim
