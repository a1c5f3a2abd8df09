// Numbers as a person reads them in a message.
#pragma once

#include <cstdint>
#include <string>

namespace brelmo::sim {

inline constexpr std::uint64_t kKilobyte = 1024;
inline constexpr std::uint64_t kMegabyte = kKilobyte * 1024;

// "1,048,576".
std::string with_separators(std::uint64_t number);

// "47.2 MB", "256 KB", "1 MB", "100 bytes".
std::string byte_size(std::uint64_t bytes);

}  // namespace brelmo::sim
