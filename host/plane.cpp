#include "host/plane.hpp"

#include <string>
#include <utility>

#include "host/filter_error.hpp"

namespace brelmo {

Plane::Plane(std::unique_ptr<PlaneStorage> storage) : storage_(std::move(storage)) {}

std::size_t Plane::index(std::size_t x, std::size_t y) const {
  if (x >= columns() || y >= rows()) {
    throw FilterError(error_number::kBadIndex,
                      "Invalid index: sample (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") lies outside a plane of " + std::to_string(columns()) + "x" +
                          std::to_string(rows()) + " samples");
  }
  return y * columns() + x;
}

std::uint8_t Plane::sample(std::size_t x, std::size_t y) const { return samples()[index(x, y)]; }

void Plane::set_sample(std::size_t x, std::size_t y, std::uint8_t value) {
  samples()[index(x, y)] = value;
}

}  // namespace brelmo
