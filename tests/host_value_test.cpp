/*
 * Checks HostValue's two questions, its value as a number and whether it equals zero, for every
 * kind of answer a host can give. A table of rows gives the expected result of each question, or
 * nullopt where the question must throw FilterError. Two further tests pin down NaN, and the text
 * of a failure built from a value tagged with its member.
 */
#include "host/host_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "host/filter_error.hpp"

namespace brelmo {
namespace {

struct Case {
  HostValue value;
  std::optional<double> number;  // nullopt: asking fails
  std::optional<bool> zero;      // nullopt: asking fails
};

TEST(HostValue, AnswersBothQuestionsForEveryKind) {
  // Null shows the two questions can part: it has no number, yet equals_zero answers false rather
  // than failing. Logical true reads as -1.
  const Case cases[] = {
      {HostValue::number(0), 0.0, true},
      {HostValue::number(-0.0), 0.0, true},
      {HostValue::number(1), 1.0, false},
      {HostValue::number(0.4), 0.4, false},
      {HostValue::number(-1), -1.0, false},
      {HostValue::empty(), 0.0, true},
      {HostValue::logical(false), 0.0, true},
      {HostValue::logical(true), -1.0, false},
      {HostValue::null(), std::nullopt, false},
      {HostValue::text("0"), 0.0, true},
      {HostValue::text(" 2.5 "), 2.5, false},
      {HostValue::text("0.0"), 0.0, true},
      {HostValue::text("abc"), std::nullopt, std::nullopt},
      {HostValue::text(""), std::nullopt, std::nullopt},
      {HostValue::text("12px"), std::nullopt, std::nullopt},
      // Only the plain decimal spelling counts: no '+', no hexadecimal, and
      // nothing a double cannot hold (too large, or too small to be other
      // than 0).
      {HostValue::text("+1"), std::nullopt, std::nullopt},
      {HostValue::text("0x10"), std::nullopt, std::nullopt},
      {HostValue::text("1e999"), std::nullopt, std::nullopt},
      {HostValue::text("1e-400"), std::nullopt, std::nullopt},
      {HostValue::text("-1e-300"), -1e-300, false},
      {HostValue::text(" inf"), std::numeric_limits<double>::infinity(), false},
      {HostValue::other("an object"), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing row by the value's own description.
    SCOPED_TRACE(c.value.describe());
    if (c.number) {
      // The comparison is exact: -0.0 == 0.0 holds, and each text must parse to the same double as
      // its literal.
      EXPECT_EQ(c.value.as_number(), *c.number);
    } else {
      EXPECT_THROW(c.value.as_number(), FilterError);
    }
    if (c.zero) {
      EXPECT_EQ(c.value.equals_zero(), *c.zero);
    } else {
      EXPECT_THROW(c.value.equals_zero(), FilterError);
    }
  }
}

TEST(HostValue, NotANumberIsANumberThatIsNotZero) {
  // NaN compares unequal to 0, so it is a number that is not zero, not a failure like an
  // unreadable text.
  const HostValue value = HostValue::number(std::nan(""));
  EXPECT_TRUE(std::isnan(value.as_number()));
  EXPECT_FALSE(value.equals_zero());
}

TEST(HostValue, AFailedQuestionNamesTheMemberAndTheValue) {
  // The member name given to from is what the failure's description must quote.
  const HostValue height = HostValue::null().from("Vok_BufferHeight");
  try {
    height.as_number();
    FAIL() << "null has no value as a number";
  } catch (const FilterError& failure) {
    EXPECT_EQ(failure.number(), error_number::kTypeMismatch);
    EXPECT_NE(failure.description().find("Vok_BufferHeight answered null"), std::string::npos)
        << failure.description();
  }
}

}  // namespace
}  // namespace brelmo
