// A value exactly as the host answered it (height, width, alpha-bits), kept
// unconverted. It is only turned into a number, or compared with zero, when
// the run asks; a question without an answer fails then, not at the read.
//
// Text counts as the number it spells (surrounding spaces allowed, the whole
// text must be read); other text, and any other kind (an object, an array,
// a date), has no answer to either question.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace brelmo {

class HostValue {
 public:
  enum class Kind { Number, Logical, Empty, Null, Text, Other };

  static HostValue number(double value);
  static HostValue logical(bool value);
  static HostValue empty();
  static HostValue null();
  static HostValue text(std::string value);
  // Anything else (an object, an array, a date); `description` names it in
  // messages: "an object", "a date".
  static HostValue other(std::string description);

  // Names the member that answered, for the descriptions of failures.
  HostValue from(std::string_view member) &&;

  Kind kind() const noexcept { return kind_; }

  // Number: itself; empty: 0; logical: false 0, true -1; numeric text: its
  // number. Null, other text and other kinds fail with a type mismatch.
  double as_number() const;

  // Compared as received: 0 and 0.0 yes, any other number (NaN included)
  // no; empty yes; logical false yes, true no; null no; numeric text by its
  // number. Other text and other kinds fail with a type mismatch.
  bool equals_zero() const;

  // "null", "2.5", "text \"abc\"": for messages and traces.
  std::string describe() const;

 private:
  HostValue(Kind kind, std::variant<double, bool, std::string> payload);
  [[noreturn]] void fail_not_a_number() const;

  Kind kind_;
  std::variant<double, bool, std::string> payload_;
  std::string member_;
};

}  // namespace brelmo
