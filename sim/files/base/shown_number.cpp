#include "sim/files/base/shown_number.hpp"

#include <cstddef>

namespace brelmo::sim {

std::string with_separators(std::uint64_t number) {
  std::string text = std::to_string(number);
  for (auto at = static_cast<std::ptrdiff_t>(text.size()) - 3; at > 0; at -= 3) {
    text.insert(static_cast<std::size_t>(at), ",");
  }
  return text;
}

}  // namespace brelmo::sim
