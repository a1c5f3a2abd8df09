/*
 * Converts text between UTF-8 and UTF-16 through the Windows API, calling the converter twice per
 * direction: first with no buffer to learn the output length, then to fill a string of exactly
 * that size.
 */
#include "text/utf16.hpp"

#include <windows.h>

namespace brelmo::text {

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  // An explicit length, rather than -1, means no terminating null is counted or written into the
  // result.
  const int count = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), count, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), count, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring to_utf16(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int count = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), count, nullptr, 0);
  std::wstring utf16(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), count, utf16.data(), size);
  return utf16;
}

}  // namespace brelmo::text
