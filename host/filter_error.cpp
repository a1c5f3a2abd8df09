/*
 * Builds the text of the filter's errors and of the numbers they quote; a FilterError's what()
 * reads as the hex number, a colon and a space, then the description.
 */
#include "host/filter_error.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace brelmo {

namespace {
// An empty description becomes "Unspecified failure" in both what() and description().
std::string non_empty(const std::string& description) {
  return description.empty() ? std::string("Unspecified failure") : description;
}
}  // namespace

FilterError::FilterError(std::int32_t number, const std::string& description)
    : std::runtime_error(error_number_text(number) + ": " + non_empty(description)),
      number_(number),
      description_(non_empty(description)) {}

std::string error_number_text(std::int32_t number) {
  std::array<char, 16> text{};
  // Printed unsigned, so kFail gives "0x80004005"; its ten characters and the terminator fit in
  // the 16.
  std::snprintf(text.data(), text.size(), "0x%08X", static_cast<std::uint32_t>(number));
  return text.data();
}

std::string shortest_text(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  // to_chars writes no terminator, so the string is taken only up to result.ptr.
  return {text.data(), result.ptr};
}

}  // namespace brelmo
