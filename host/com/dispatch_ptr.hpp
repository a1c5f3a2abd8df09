// Holds one reference to an automation object's IDispatch and releases it
// on destruction. Moved, never copied: the host link keeps the only one.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <utility>

namespace brelmo::com {

class DispatchPtr {
 public:
  DispatchPtr() = default;
  ~DispatchPtr() { reset(); }
  DispatchPtr(DispatchPtr&& other) noexcept : dispatch_(std::exchange(other.dispatch_, nullptr)) {}
  DispatchPtr& operator=(DispatchPtr&& other) noexcept {
    std::swap(dispatch_, other.dispatch_);
    return *this;
  }
  DispatchPtr(const DispatchPtr&) = delete;
  DispatchPtr& operator=(const DispatchPtr&) = delete;

  IDispatch* operator->() const { return dispatch_; }
  IDispatch* get() const { return dispatch_; }
  // Releases the current reference first; for a void** out-parameter.
  void** receive() {
    reset();
    return reinterpret_cast<void**>(&dispatch_);
  }
  void reset() {
    if (dispatch_ != nullptr) {
      std::exchange(dispatch_, nullptr)->Release();
    }
  }

 private:
  IDispatch* dispatch_ = nullptr;
};

}  // namespace brelmo::com
