// Owns one BSTR and frees it with SysFreeString. Only what the host link
// needs: make one from UTF-8, receive one as an out-parameter, read it back.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace brelmo::com {

class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(BSTR owned) : bstr_(owned) {}  // takes ownership
  ~ScopedBstr() { SysFreeString(bstr_); }
  ScopedBstr(ScopedBstr&& other) noexcept : bstr_(std::exchange(other.bstr_, nullptr)) {}
  ScopedBstr& operator=(ScopedBstr&& other) noexcept {
    std::swap(bstr_, other.bstr_);
    return *this;
  }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;

  BSTR get() const { return bstr_; }
  // Frees the current string first; for BSTR* out-parameters.
  BSTR* receive() {
    SysFreeString(std::exchange(bstr_, nullptr));
    return &bstr_;
  }

 private:
  BSTR bstr_ = nullptr;
};

// UTF-16 to UTF-8; a null BSTR is the empty text.
std::string to_utf8(const wchar_t* text, std::size_t length);
inline std::string to_utf8(BSTR text) { return to_utf8(text, text ? SysStringLen(text) : 0); }
std::wstring to_utf16(std::string_view text);

}  // namespace brelmo::com
