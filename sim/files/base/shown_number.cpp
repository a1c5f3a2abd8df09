/*
 * Formats counts and byte sizes for messages, with sizes in 1024-based units.
 */
#include "sim/files/base/shown_number.hpp"

#include <cstddef>
#include <cstdio>

namespace brelmo::sim {

std::string with_separators(std::uint64_t number) {
  std::string text = std::to_string(number);
  // Commas go in from the right every three digits and stop before the front: "1048576" gets one
  // at 4, then one at 1, giving "1,048,576".
  for (auto at = static_cast<std::ptrdiff_t>(text.size()) - 3; at > 0; at -= 3) {
    text.insert(static_cast<std::size_t>(at), ",");
  }
  return text;
}

std::string byte_size(std::uint64_t bytes) {
  char text[32];
  if (bytes >= kMegabyte) {
    const double megabytes = static_cast<double>(bytes) / static_cast<double>(kMegabyte);
    // A whole multiple shows no decimal: 1048576 gives "1 MB" and 1536 gives "1.5 KB".
    std::snprintf(text, sizeof text, bytes % kMegabyte == 0 ? "%.0f MB" : "%.1f MB", megabytes);
  } else if (bytes >= kKilobyte) {
    const double kilobytes = static_cast<double>(bytes) / static_cast<double>(kKilobyte);
    std::snprintf(text, sizeof text, bytes % kKilobyte == 0 ? "%.0f KB" : "%.1f KB", kilobytes);
  } else {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return text;
}

}  // namespace brelmo::sim
