/*
 * Escapes text for one message line. Printable ASCII stays as it is, newline, tab and carriage
 * return become C escapes, other ASCII bytes become three-digit octal, and each byte that does not
 * start a whole well-formed UTF-8 sequence becomes \xNN.
 */
#include "sim/program/shown_text.hpp"

#include <cstdio>

namespace brelmo::sim {

namespace {

// The length of the well-formed UTF-8 sequence of more than one byte that
// begins text, or 0.
std::size_t sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the second byte's range
  // Leads start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms. The narrowed
  // second-byte ranges shut out overlong three- and four-byte forms (after 0xE0 and 0xF0) and code
  // points above U+10FFFF (after 0xF4).
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text gives 0, so each of its bytes is then escaped on
  // its own.
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  if (lead == 0xC2 && byte(1) < 0xA0) {
    return 0;  // C1 control characters, which terminals act on
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string shown(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    std::size_t taken = 1;
    // DEL (0x7F) is left out here and falls to the octal branch, so it shows as \177.
    if (byte >= 0x20 && byte < 0x7F) {
      line += text.front();
    } else if (byte == '\n') {
      line += "\\n";
    } else if (byte == '\t') {
      line += "\\t";
    } else if (byte == '\r') {
      line += "\\r";
    } else if (byte < 0x80) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      line += escape;
    } else if (const std::size_t length = sequence_length(text); length != 0) {
      line += text.substr(0, length);
      taken = length;
    } else {
      char escape[8];
      // Only the one bad byte is escaped, for example 0xFF as \xFF. Scanning resumes at the next
      // byte, so valid text right after it still shows as it is.
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      line += escape;
    }
    text.remove_prefix(taken);
  }
  return line;
}

}  // namespace brelmo::sim
