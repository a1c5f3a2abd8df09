// Text between the filter's UTF-8 and the UTF-16 that Windows and COM take
// (BSTRs, the wide API). Windows only.
#pragma once

#include <string>
#include <string_view>

namespace brelmo::text {

// A unit that is not valid UTF-16 (an unpaired surrogate) becomes U+FFFD.
std::string to_utf8(std::wstring_view text);
// Invalid UTF-8 becomes U+FFFD.
std::wstring to_utf16(std::string_view text);

}  // namespace brelmo::text
