// One plane of 8-bit samples (a colour channel or the alpha weight),
// addressed by column x and row y. A row's samples lie next to each other;
// the row length is the plane's first extent, its number of columns.
//
// The plane owns the array the host link received and works on it in place:
// the storage is the link's own (a host array), so handing the plane back
// needs no copy. The plane is moved, never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace brelmo {

// What a link realisation keeps a plane's samples in. Its extents may change
// only while the link hands the plane back (a host may swap the array).
class PlaneStorage {
 public:
  virtual ~PlaneStorage() = default;
  virtual std::size_t columns() const = 0;
  virtual std::size_t rows() const = 0;
  // columns() * rows() samples, row after row.
  virtual std::span<std::uint8_t> samples() = 0;
};

class Plane {
 public:
  Plane() = default;  // no samples, 0 x 0
  explicit Plane(std::unique_ptr<PlaneStorage> storage);

  std::size_t columns() const { return storage_ ? storage_->columns() : 0; }
  std::size_t rows() const { return storage_ ? storage_->rows() : 0; }

  // Checked: a subscript outside the plane fails with a bad index.
  std::uint8_t sample(std::size_t x, std::size_t y) const;
  void set_sample(std::size_t x, std::size_t y, std::uint8_t value);

  // Row y's first sample; the run checks the region it visits up front.
  std::uint8_t* row(std::size_t y) { return samples().data() + y * columns(); }

  std::span<std::uint8_t> samples() {
    return storage_ ? storage_->samples() : std::span<std::uint8_t>{};
  }
  std::span<const std::uint8_t> samples() const {
    return storage_ ? storage_->samples() : std::span<const std::uint8_t>{};
  }

  // For the link realisation that made the plane; null for an empty plane.
  PlaneStorage* storage() { return storage_.get(); }

 private:
  std::size_t index(std::size_t x, std::size_t y) const;

  std::unique_ptr<PlaneStorage> storage_;
};

}  // namespace brelmo
