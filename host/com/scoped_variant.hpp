// Owns one VARIANT: initialised on construction, cleared (VariantClear) on
// destruction, so whatever it holds (a BSTR, an array, an interface) is
// freed exactly once. Moving transfers the value; copying is not offered.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

namespace brelmo::com {

class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&variant_); }
  ~ScopedVariant() { VariantClear(&variant_); }
  ScopedVariant(ScopedVariant&& other) noexcept : variant_(other.variant_) {
    VariantInit(&other.variant_);
  }
  ScopedVariant& operator=(ScopedVariant&& other) noexcept {
    std::swap(variant_, other.variant_);
    return *this;
  }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  const VARIANT& get() const { return variant_; }
  VARIANT& get() { return variant_; }
  // Clears the current value first; for VARIANT* out-parameters.
  VARIANT* receive() {
    VariantClear(&variant_);
    return &variant_;
  }
  // Gives up the value without freeing it; the variant is left empty.
  VARIANT release() {
    VARIANT value = variant_;
    VariantInit(&variant_);
    return value;
  }

 private:
  VARIANT variant_;
};

}  // namespace brelmo::com
