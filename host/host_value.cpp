/*
 * Keeps a host answer as its kind, its payload and the name of the member that answered. It
 * converts the answer only when as_number or equals_zero is asked. When no number exists, it
 * raises a type mismatch that quotes the member and describe(). The factories build values and
 * from() tags them with the member; both conversions share number_in_text and fail_not_a_number.
 */
#include "host/host_value.hpp"

#include <charconv>
#include <optional>
#include <utility>

#include "host/filter_error.hpp"

namespace brelmo {

namespace {

// Trims spaces only, not tabs, then requires from_chars to consume every remaining character: "
// 2.5 " gives 2.5, while "2.5x" and an all-space text give nothing.
std::optional<double> number_in_text(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

HostValue::HostValue(Kind kind, std::variant<double, bool, std::string> payload)
    : kind_(kind), payload_(std::move(payload)) {}

HostValue HostValue::number(double value) { return {Kind::Number, value}; }
HostValue HostValue::logical(bool value) { return {Kind::Logical, value}; }
// Empty and null carry an unused 0.0, so the variant still holds a payload.
HostValue HostValue::empty() { return {Kind::Empty, 0.0}; }
HostValue HostValue::null() { return {Kind::Null, 0.0}; }
HostValue HostValue::text(std::string value) { return {Kind::Text, std::move(value)}; }
HostValue HostValue::other(std::string description) {
  return {Kind::Other, std::move(description)};
}

// Callable only on an rvalue, so it chains onto a factory call, as in number(v).from(member), and
// moves the tagged value out.
HostValue HostValue::from(std::string_view member) && {
  member_ = member;
  return std::move(*this);
}

double HostValue::as_number() const {
  switch (kind_) {
    case Kind::Number:
      return std::get<double>(payload_);
    case Kind::Empty:
      return 0.0;
    case Kind::Logical:
      // True reads as -1, the Automation convention for a true logical.
      return std::get<bool>(payload_) ? -1.0 : 0.0;
    case Kind::Text:
      if (const auto value = number_in_text(std::get<std::string>(payload_))) {
        return *value;
      }
      break;
    case Kind::Null:
    case Kind::Other:
      break;
  }
  fail_not_a_number();
}

bool HostValue::equals_zero() const {
  switch (kind_) {
    // Null answers false here instead of failing as it does in as_number.
    case Kind::Null:
      return false;
    case Kind::Number:
    case Kind::Empty:
    case Kind::Logical:
    case Kind::Text:
      // Text that spells no number still fails, inside as_number; NaN compares unequal to 0.0, so
      // it is not zero.
      return as_number() == 0.0;
    case Kind::Other:
      break;
  }
  fail_not_a_number();
}

std::string HostValue::describe() const {
  switch (kind_) {
    case Kind::Number:
      return shortest_text(std::get<double>(payload_));
    case Kind::Logical:
      return std::get<bool>(payload_) ? "true" : "false";
    case Kind::Empty:
      return "empty";
    case Kind::Null:
      return "null";
    case Kind::Text:
      return "text \"" + std::get<std::string>(payload_) + "\"";
    case Kind::Other:
      return std::get<std::string>(payload_);
  }
  return "an unknown value";
}

void HostValue::fail_not_a_number() const {
  // A value never tagged by from() is reported as "The host", e.g. "Type mismatch: The host
  // answered null, which is not a number".
  const std::string source = member_.empty() ? std::string("The host") : member_;
  throw FilterError(error_number::kTypeMismatch, "Type mismatch: " + source + " answered " +
                                                     describe() + ", which is not a number");
}

}  // namespace brelmo
