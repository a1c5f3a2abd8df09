// The filter's one error type: a number and a description, raised where a
// failure happens and caught only at the program's entry.
//
// The numbers are the platform's HRESULT values, so a failure reported by the
// host and one found by the filter read the same way.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace brelmo {

namespace error_number {
inline constexpr std::int32_t kTypeMismatch = static_cast<std::int32_t>(0x80020005U);
inline constexpr std::int32_t kUnknownName = static_cast<std::int32_t>(0x80020006U);
inline constexpr std::int32_t kOverflow = static_cast<std::int32_t>(0x8002000AU);
inline constexpr std::int32_t kBadIndex = static_cast<std::int32_t>(0x8002000BU);
inline constexpr std::int32_t kClassNotRegistered = static_cast<std::int32_t>(0x80040154U);
inline constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005U);
inline constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000EU);
inline constexpr std::int32_t kUnexpected = static_cast<std::int32_t>(0x8000FFFFU);
}  // namespace error_number

class FilterError : public std::runtime_error {
 public:
  FilterError(std::int32_t number, const std::string& description);

  std::int32_t number() const noexcept { return number_; }
  // Never empty.
  const std::string& description() const noexcept { return description_; }

 private:
  std::int32_t number_;
  std::string description_;
};

// "0x80020006": the number as the platform writes an HRESULT.
std::string error_number_text(std::int32_t number);

// The shortest decimal text that reads back as the same double.
std::string shortest_text(double value);

}  // namespace brelmo
