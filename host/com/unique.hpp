// The platform resources the COM link owns, each freed exactly once: a
// SAFEARRAY, the lock of its data, a VARIANT and the strings of an
// EXCEPINFO. The host object itself is held by a ComPtr (<wrl/client.h>).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string_view>
#include <type_traits>
#include <utility>

namespace brelmo::com {

// Owns one value of T and frees it with kFree, which is given the value or,
// when it takes a pointer (VariantClear), the value's address. T{} is the
// empty value; kFree must accept it. Moved, never copied.
template <class T, auto kFree>
class Unique {
 public:
  Unique() = default;
  explicit Unique(T owned) noexcept : value_(owned) {}  // takes ownership
  ~Unique() { dispose(value_); }
  Unique(Unique&& other) noexcept : value_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;

  const T& get() const noexcept { return value_; }
  // Frees the value held so far and takes ownership of `owned`.
  void reset(T owned = T{}) noexcept {
    T old = std::exchange(value_, owned);
    dispose(old);
  }
  // Gives the value up unfreed, leaving this object empty.
  [[nodiscard]] T release() noexcept { return std::exchange(value_, T{}); }
  // For an out-parameter: frees the value held so far, then gives its
  // emptied place, where whatever the callee leaves is owned.
  T* address_of() noexcept {
    reset();
    return &value_;
  }
  // For an in-out parameter or a change in place: the value's own place,
  // nothing freed. Whatever is there afterwards is owned.
  T* in_out() noexcept { return &value_; }

 private:
  static void dispose(T& value) noexcept {
    if constexpr (std::is_invocable_v<decltype(kFree), T&>) {
      kFree(value);
    } else {
      kFree(&value);
    }
  }

  T value_{};
};

inline void clear_exception(EXCEPINFO* exception) noexcept {
  SysFreeString(exception->bstrSource);
  SysFreeString(exception->bstrDescription);
  SysFreeString(exception->bstrHelpFile);
}

using UniqueSafeArray = Unique<SAFEARRAY*, SafeArrayDestroy>;
// An array whose data this object has locked (SafeArrayAccessData).
using ArrayLock = Unique<SAFEARRAY*, SafeArrayUnaccessData>;
using UniqueVariant = Unique<VARIANT, VariantClear>;
// What a failed Invoke may leave in an EXCEPINFO.
using UniqueExceptionInfo = Unique<EXCEPINFO, clear_exception>;

// A BSTR's text, by its length (it may hold nulls); a null BSTR is empty.
inline std::wstring_view view_of(BSTR text) noexcept {
  return {text, text != nullptr ? SysStringLen(text) : 0};
}

}  // namespace brelmo::com
