/*
 * Picks the next picture by asking need_of place by place, stopping at the first that fits, so
 * hand_out weighs pictures only up to the chosen one.
 */
#include "sim/program/next_to_start.hpp"

namespace brelmo::sim {

std::optional<std::size_t> next_to_start(std::size_t waiting,
                                         const std::function<std::uint64_t(std::size_t)>& need_of,
                                         std::uint64_t in_use, bool any_at_work,
                                         std::uint64_t budget) {
  // in_use above budget ends the loop before budget - in_use could wrap.
  for (std::size_t place = 0; place < waiting && in_use <= budget; ++place) {
    if (need_of(place) <= budget - in_use) {
      return place;
    }
  }
  if (!any_at_work && waiting != 0) {
    return 0;
  }
  return std::nullopt;
}

}  // namespace brelmo::sim
