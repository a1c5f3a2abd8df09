/*
 * Picks, from needs already weighed, the first waiting picture that fits in the budget's remaining
 * room; only when nothing is at work does it fall back to the first.
 */
#include "sim/program/memory_need.hpp"

#include <algorithm>
#include <optional>

namespace brelmo::sim {

std::optional<std::size_t> next_to_start(std::span<const std::uint64_t> waiting,
                                         std::uint64_t in_use, bool any_at_work,
                                         std::uint64_t budget) {
  // For example, budget 8, in_use 5 and needs {4, 2} give place 1.
  const auto fits = std::find_if(waiting.begin(), waiting.end(), [&](std::uint64_t need) {
    return in_use <= budget && need <= budget - in_use;
  });
  if (fits != waiting.end()) {
    return static_cast<std::size_t>(fits - waiting.begin());
  }
  if (!any_at_work && !waiting.empty()) {
    return 0;
  }
  return std::nullopt;
}

}  // namespace brelmo::sim
