// One plane of 8-bit samples (a colour channel or the alpha weight),
// addressed by column x and row y. A row's samples lie next to each other;
// the row length is the plane's first extent, its number of columns.
//
// The plane owns the array the host link received and works on it in place:
// handing the plane back needs no copy. The plane is moved, never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace brelmo {

class Plane {
 public:
  // What this build's link realisation keeps the samples in (the host's own
  // array), defined with the realisation as HostLink::Realisation is: only
  // the link makes one.
  struct Storage;
  struct StorageDeleter {
    void operator()(Storage* storage) const noexcept;  // defined with Storage
  };
  using StoragePtr = std::unique_ptr<Storage, StorageDeleter>;

  Plane() noexcept = default;  // no samples, 0 x 0
  // A plane over `storage`, whose columns x rows samples lie at `samples`,
  // row after row.
  Plane(StoragePtr storage, std::uint8_t* samples, std::size_t columns, std::size_t rows) noexcept;
  Plane(Plane&& other) noexcept;
  Plane& operator=(Plane&& other) noexcept;
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  ~Plane() = default;

  std::size_t columns() const noexcept { return columns_; }
  std::size_t rows() const noexcept { return rows_; }

  // Checked: a subscript outside the plane fails with a bad index.
  std::uint8_t sample(std::size_t x, std::size_t y) const;

  // Row y's first sample; the run checks the region it visits up front.
  std::uint8_t* row(std::size_t y) noexcept { return samples_ + y * columns_; }

  std::span<std::uint8_t> samples() noexcept { return {samples_, columns_ * rows_}; }
  std::span<const std::uint8_t> samples() const noexcept { return {samples_, columns_ * rows_}; }

  // For the link realisation, which lends the storage to the host on a
  // store and then makes a plane of what comes back. Leaves this plane
  // empty; null when it had no storage.
  StoragePtr release_storage() noexcept;

 private:
  StoragePtr storage_;
  std::uint8_t* samples_ = nullptr;
  std::size_t columns_ = 0;
  std::size_t rows_ = 0;
};

}  // namespace brelmo
