// Owns one SAFEARRAY and destroys it with SafeArrayDestroy. ArrayAccess is
// the separate, shorter-lived lock of its data (SafeArrayAccessData and
// SafeArrayUnaccessData); an array must be unlocked before it is lent to
// the host or destroyed.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

namespace brelmo::com {

class ScopedSafeArray {
 public:
  ScopedSafeArray() = default;
  explicit ScopedSafeArray(SAFEARRAY* owned) : array_(owned) {}  // takes ownership
  ~ScopedSafeArray() { reset(); }
  ScopedSafeArray(ScopedSafeArray&& other) noexcept
      : array_(std::exchange(other.array_, nullptr)) {}
  ScopedSafeArray& operator=(ScopedSafeArray&& other) noexcept {
    std::swap(array_, other.array_);
    return *this;
  }
  ScopedSafeArray(const ScopedSafeArray&) = delete;
  ScopedSafeArray& operator=(const ScopedSafeArray&) = delete;

  SAFEARRAY* get() const { return array_; }
  // The array variable itself, for a by-reference argument: the callee may
  // put another array there, which this object then owns.
  SAFEARRAY** ref() { return &array_; }
  void reset(SAFEARRAY* owned = nullptr) {
    if (array_ != nullptr) {
      SafeArrayDestroy(array_);
    }
    array_ = owned;
  }

 private:
  SAFEARRAY* array_ = nullptr;
};

class ArrayAccess {
 public:
  ArrayAccess() = default;
  // Locks the array; data() is null if it cannot be locked.
  explicit ArrayAccess(SAFEARRAY* array) {
    if (array != nullptr && SUCCEEDED(SafeArrayAccessData(array, &data_))) {
      array_ = array;
    } else {
      data_ = nullptr;
    }
  }
  ~ArrayAccess() { unlock(); }
  ArrayAccess(ArrayAccess&& other) noexcept
      : array_(std::exchange(other.array_, nullptr)), data_(std::exchange(other.data_, nullptr)) {}
  ArrayAccess& operator=(ArrayAccess&& other) noexcept {
    std::swap(array_, other.array_);
    std::swap(data_, other.data_);
    return *this;
  }
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;

  void* data() const { return data_; }
  void unlock() {
    if (array_ != nullptr) {
      SafeArrayUnaccessData(std::exchange(array_, nullptr));
    }
    data_ = nullptr;
  }

 private:
  SAFEARRAY* array_ = nullptr;
  void* data_ = nullptr;
};

}  // namespace brelmo::com
