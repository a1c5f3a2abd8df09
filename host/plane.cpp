/*
 * Holds a plane's samples as a pointer into storage the plane owns, with bounds-checked reads and
 * moves that leave the source as an empty 0 x 0 plane. release_storage hands the storage to the
 * link realisation for a store; the plane is then rebuilt from what the host returns.
 */
#include "host/plane.hpp"

#include <string>
#include <utility>

#include "host/filter_error.hpp"

namespace brelmo {

Plane::Plane(StoragePtr storage, std::uint8_t* samples, std::size_t columns,
             std::size_t rows) noexcept
    : storage_(std::move(storage)), samples_(samples), columns_(columns), rows_(rows) {}

Plane::Plane(Plane&& other) noexcept
    : storage_(std::move(other.storage_)),
      samples_(std::exchange(other.samples_, nullptr)),
      columns_(std::exchange(other.columns_, 0)),
      rows_(std::exchange(other.rows_, 0)) {}

Plane& Plane::operator=(Plane&& other) noexcept {
  // Replacing storage_ frees the storage held before, and the unique_ptr move leaves other's
  // storage_ null.
  storage_ = std::move(other.storage_);
  samples_ = std::exchange(other.samples_, nullptr);
  columns_ = std::exchange(other.columns_, 0);
  rows_ = std::exchange(other.rows_, 0);
  return *this;
}

Plane::StoragePtr Plane::release_storage() noexcept {
  samples_ = nullptr;
  columns_ = 0;
  rows_ = 0;
  return std::move(storage_);
}

std::uint8_t Plane::sample(std::size_t x, std::size_t y) const {
  if (x >= columns_ || y >= rows_) {
    throw FilterError(error_number::kBadIndex,
                      "Invalid index: sample (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") lies outside a plane of " + std::to_string(columns_) + "x" +
                          std::to_string(rows_) + " samples");
  }
  // Row after row: with 4 columns, sample (1, 2) lies at 2 * 4 + 1 = 9.
  return samples_[y * columns_ + x];
}

}  // namespace brelmo
