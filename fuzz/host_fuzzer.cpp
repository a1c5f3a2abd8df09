// Turns its input into a host (the kind and value of every answer, plane
// extents and contents, a member that refuses or is missing, an array
// swapped in on the stores) and runs the whole filter against it. Beyond
// the sanitizers, it checks after every run: the host object released once,
// every array the host handed out freed, the calls a prefix of the order
// the run allows, and on success the calls the whole of that order, every
// visited sample equal to the reference functions and every other sample
// untouched. The host lends its planes (as brelmo_sim does) or copies them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "host/portable/automation.hpp"
#include "pixel/kernels.hpp"
#include "pixel/rounding.hpp"
#include "run/run_filter.hpp"
#include "sim/host/picture_host.hpp"
#include "tests/reference.hpp"

namespace {

using brelmo::portable::Value;

using brelmo::kHostMembers;

class Recorder final : public brelmo::sim::HostObserver {
 public:
  void called(std::string_view line) override { calls.emplace_back(line); }
  void released() override { ++releases; }
  void freed(std::string_view) override { ++frees; }
  std::vector<std::string> calls;
  int releases = 0;
  int frees = 0;
};

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "oracle: %s\n", what);
  std::abort();
}

double number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return in.ConsumeIntegralInRange(-3, 45);
    case 1:
      return in.ConsumeIntegralInRange(-3, 45) + 0.5;
    case 2:
      return std::numeric_limits<double>::quiet_NaN();
    case 3:
      return in.ConsumeBool() ? HUGE_VAL : -HUGE_VAL;
    case 4:
      return in.ConsumeIntegral<std::int32_t>();
    case 5:
      return static_cast<double>(in.ConsumeIntegral<std::int64_t>());
    case 6:
      return in.ConsumeFloatingPoint<double>();
    default:
      return in.ConsumeProbability<double>() * 4;
  }
}

// A host array, most often shaped as the picture's planes are (its own
// columns and rows, or one more or fewer), now and then of another number
// of dimensions or element type, or holding one sample fewer than its
// extents claim.
brelmo::portable::Array array(FuzzedDataProvider& in, std::size_t columns, std::size_t rows) {
  brelmo::portable::Array made;
  const int dims = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(1, 3) : 2;
  std::size_t count = 1;
  for (int i = 0; i < dims; ++i) {
    const std::size_t own = i == 0 ? columns : rows;
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0:
        made.extents.push_back(own + 1);
        break;
      case 1:
        made.extents.push_back(own > 0 ? own - 1 : 0);
        break;
      case 2:
        made.extents.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 45));
        break;
      default:
        made.extents.push_back(own);
        break;
    }
    count *= made.extents.back();
  }
  made.element = in.ConsumeIntegralInRange(0, 7) == 0 ? brelmo::portable::Element::Other
                                                      : brelmo::portable::Element::Byte;
  if (count > 0 && in.ConsumeIntegralInRange(0, 3) == 0) {
    count -= 1;
  }
  made.bytes =
      std::make_shared<std::vector<std::uint8_t>>(count, in.ConsumeIntegral<std::uint8_t>());
  return made;
}

// Text that spells a number, or nearly does: the edges of what counts.
std::string spelled_number(FuzzedDataProvider& in) {
  const char* const prefixes[] = {"", "", " ", "  ", "-", "+", "--", "0x", " -", "\t"};
  const char* const suffixes[] = {"", "", " ", "e", "e-400", "e400", "e-320", ".", "x", "\t"};
  const char* const words[] = {"inf",  "Infinity", "infinit", "nan", "NaN(7)",
                               "nan(", ".5",       "1.",      "."};
  std::string body;
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      body = std::to_string(number(in));
      break;
    case 1:
      body = std::to_string(in.ConsumeIntegralInRange(-3, 45));
      break;
    default:
      body = in.PickValueInArray(words);
      break;
  }
  return in.PickValueInArray(prefixes) + body + in.PickValueInArray(suffixes);
}

Value answer(FuzzedDataProvider& in, std::size_t columns, std::size_t rows) {
  switch (in.ConsumeIntegralInRange(0, 8)) {
    case 0:
      return number(in);
    case 1:
      return static_cast<std::int16_t>(in.ConsumeIntegral<std::int16_t>());
    case 2:
      return brelmo::portable::Empty{};
    case 3:
      return brelmo::portable::Null{};
    case 4:
      return in.ConsumeBool();
    case 5:
      return in.ConsumeRandomLengthString(12);
    case 6:
      return brelmo::portable::Object{};
    case 7:
      return array(in, columns, rows);
    default:
      return spelled_number(in);
  }
}

// The calls the run may make, in order: the seven reads, progress rising
// and below 100, the final 0, the three stores and the refresh.
bool is_allowed_prefix(const std::vector<std::string>& calls) {
  std::size_t i = 0;
  for (std::size_t read = 0; read < 7 && i < calls.size(); ++read, ++i) {
    if (calls[i] != kHostMembers[read]) {
      return false;
    }
  }
  double previous = -1;
  while (i < calls.size() && calls[i].starts_with("Vok_SetProgress R8 ")) {
    const double percent = std::stod(calls[i].substr(19));
    if (!(percent > previous && percent < 100)) {
      return false;
    }
    previous = percent;
    ++i;
  }
  const char* const ending[] = {"Vok_SetProgress I2 0", "Vok_SetRbuffer", "Vok_SetGbuffer",
                                "Vok_SetBbuffer", "Vok_Refresh"};
  for (const char* expected : ending) {
    if (i == calls.size()) {
      return true;
    }
    if (!calls[i].starts_with(expected)) {
      return false;
    }
    ++i;
  }
  return i == calls.size();
}

// The number that text spells, worked out here with strtod rather than by
// HostValue, from the rules the filter documents: spaces around it allowed,
// the whole text read as a decimal number (no sign but '-', no hex) or as
// inf, infinity or nan; a magnitude too large for a double, or a number
// other than 0 too small to be anything but 0, spells no number.
std::optional<double> number_in_text(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return std::nullopt;
  }
  const std::string word = text.substr(first, text.find_last_not_of(' ') - first + 1);
  const std::string unsigned_word = word.starts_with('-') ? word.substr(1) : word;
  const bool starts_well =
      !unsigned_word.empty() &&
      (std::isdigit(static_cast<unsigned char>(unsigned_word[0])) != 0 || unsigned_word[0] == '.' ||
       std::strchr("iInN", unsigned_word[0]) != nullptr);
  if (!starts_well || unsigned_word.starts_with("0x") || unsigned_word.starts_with("0X")) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size()) {
    return std::nullopt;
  }
  const bool spelled_infinity = std::strchr("iI", unsigned_word[0]) != nullptr;
  const bool nonzero_digit = word.find_first_of("123456789") < word.find_first_of("eE");
  if ((std::isinf(value) && !spelled_infinity) || (value == 0.0 && nonzero_digit)) {
    return std::nullopt;
  }
  return value;
}

// An answer as a number; nullopt for one that has none (null, text that
// spells no number, an object, an array).
std::optional<double> number_of(const Value& answer) {
  if (const auto* real = std::get_if<double>(&answer)) {
    return *real;
  }
  if (const auto* integer = std::get_if<std::int16_t>(&answer)) {
    return *integer;
  }
  if (const auto* logical = std::get_if<bool>(&answer)) {
    return *logical ? -1.0 : 0.0;
  }
  if (const auto* text = std::get_if<std::string>(&answer)) {
    return number_in_text(*text);
  }
  if (std::holds_alternative<brelmo::portable::Empty>(answer)) {
    return 0.0;
  }
  return std::nullopt;
}

// How many rows or columns the run visits for the answer to `member` (the
// picture's own `extent` when the host answers as usual); nullopt when the
// answer has no usable value.
std::optional<std::size_t> visited(const brelmo::sim::HostBehaviour& behaviour, const char* member,
                                   std::size_t extent) {
  const auto found = behaviour.answers.find(member);
  const std::optional<double> value =
      found == behaviour.answers.end() ? static_cast<double>(extent) : number_of(found->second);
  if (!value) {
    return std::nullopt;
  }
  const auto last = brelmo::round_half_even_to_int32(*value - 1.0);
  if (!last) {
    return std::nullopt;
  }
  return *last >= 0 ? static_cast<std::size_t>(*last) + 1 : 0;
}

// Whether the alpha-bits answer asks for mixing; nullopt when it cannot be
// compared with 0 (null can: it is not 0).
std::optional<bool> mixes(const brelmo::sim::HostBehaviour& behaviour) {
  const auto found = behaviour.answers.find("Vok_GetAlphabits");
  if (found == behaviour.answers.end()) {
    return false;  // the picture host answers 1
  }
  if (std::holds_alternative<brelmo::portable::Null>(found->second)) {
    return false;
  }
  const std::optional<double> value = number_of(found->second);
  if (!value) {
    return std::nullopt;
  }
  return *value == 0.0;
}

// Every call of a successful run, in order, the stores without their
// plane's size; nullopt when the height gives no rows to visit (no run
// can then succeed).
std::optional<std::vector<std::string>> calls_of_a_whole_run(
    const brelmo::sim::HostBehaviour& behaviour, std::size_t picture_rows) {
  const auto rows = visited(behaviour, "Vok_BufferHeight", picture_rows);
  if (!rows) {
    return std::nullopt;
  }
  const auto found = behaviour.answers.find("Vok_BufferHeight");
  const double height = found == behaviour.answers.end() ? static_cast<double>(picture_rows)
                                                         : *number_of(found->second);
  std::vector<std::string> calls(kHostMembers.begin(), kHostMembers.begin() + 7);
  for (std::size_t row = 1; row < *rows; row += 20) {
    calls.push_back("Vok_SetProgress R8 " +
                    brelmo::shortest_text((100.0 / height) * static_cast<double>(row)));
  }
  calls.insert(calls.end(), {"Vok_SetProgress I2 0", "Vok_SetRbuffer", "Vok_SetGbuffer",
                             "Vok_SetBbuffer", "Vok_Refresh"});
  return calls;
}

// The calls with a store's "PLANE 4x3" left off.
std::vector<std::string> stores_unsized(std::vector<std::string> calls) {
  for (std::string& call : calls) {
    if (call.starts_with("Vok_Set") && call.find("buffer ") != std::string::npos) {
      call.erase(call.find(' '));
    }
  }
  return calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  brelmo::sim::Picture picture;
  picture.columns = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  picture.rows = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  const auto seed = in.ConsumeIntegral<std::uint32_t>();
  std::uint32_t state = seed;
  for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    for (std::size_t i = 0; i < picture.columns * picture.rows; ++i) {
      state = state * 1664525U + 1013904223U;
      plane->push_back(static_cast<std::uint8_t>(state >> 24));
    }
  }

  brelmo::sim::HostBehaviour behaviour;
  bool planes_overridden = false;
  for (std::size_t member = 0; member < 7; ++member) {
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
      behaviour.answers[kHostMembers[member]] = answer(in, picture.columns, picture.rows);
      planes_overridden = planes_overridden || (member >= 2 && member <= 5);
    }
  }
  if (in.ConsumeIntegralInRange(0, 5) == 0) {
    behaviour.refused.insert(kHostMembers[in.ConsumeIntegralInRange<std::size_t>(0, 11)]);
  }
  if (in.ConsumeIntegralInRange(0, 9) == 0) {
    behaviour.missing.insert(kHostMembers[in.ConsumeIntegralInRange<std::size_t>(0, 11)]);
  }
  if (in.ConsumeIntegralInRange(0, 7) == 0) {
    behaviour.swap_in = array(in, picture.columns, picture.rows);
  }
  // brelmo_sim's way: the picture's planes are lent to the filter.
  behaviour.lend_planes = in.ConsumeBool();
  const auto kernels = brelmo::runnable_kernels();
  const brelmo::RowKernels chosen =
      kernels[in.ConsumeIntegralInRange<std::size_t>(0, kernels.size() - 1)];

  // Millions of rows without a column are walked, as they must be, sending
  // progress all the way: correct, but too slow to fuzz.
  const auto rows_walked = visited(behaviour, "Vok_BufferHeight", picture.rows);
  if (rows_walked && *rows_walked > 100000) {
    return 0;
  }

  const brelmo::sim::Picture original = picture;
  Recorder recorder;
  bool failed = false;
  {
    const brelmo::sim::HostBehaviour answers = behaviour;
    const brelmo::portable::ClassRegistration registration(brelmo::kHostProgId, [&] {
      return std::make_unique<brelmo::sim::PictureHost>(picture, answers, recorder);
    });
    try {
      brelmo::run_filter(chosen);
    } catch (const brelmo::FilterError& failure) {
      failed = true;
      if (failure.description().empty()) {
        fault("a failure without a description");
      }
    }
  }

  if (recorder.releases != 1) {
    fault("the host object was not released exactly once");
  }
  int handed_out = 0;
  for (std::size_t i = 0; i < recorder.calls.size(); ++i) {
    const std::string& call = recorder.calls[i];
    const bool answered = !(failed && i + 1 == recorder.calls.size());
    if (answered && call.starts_with("Vok_Get") && call.ends_with("Buffer") &&
        !behaviour.answers.contains(call)) {
      ++handed_out;
    }
  }
  if (recorder.frees != handed_out) {
    fault("an array the host handed out was not freed");
  }
  if (!is_allowed_prefix(recorder.calls)) {
    fault("calls out of the run's order");
  }
  if (failed && !recorder.calls.empty() && recorder.calls.back() == "Vok_Refresh" &&
      !behaviour.refused.contains("Vok_Refresh") && !behaviour.missing.contains("Vok_Refresh")) {
    fault("failed after the refresh");
  }

  if (!failed && calls_of_a_whole_run(behaviour, original.rows) != stores_unsized(recorder.calls)) {
    fault("a successful run made other calls than the whole run's");
  }

  if (!failed && !planes_overridden && !behaviour.swap_in) {
    // The run succeeded, so every bound it formed had a value.
    const auto rows = visited(behaviour, "Vok_BufferHeight", original.rows);
    std::size_t columns = 0;
    if (*rows > 0) {
      const auto visited_columns = visited(behaviour, "Vok_BufferWidth", original.columns);
      if (!visited_columns) {
        fault("succeeded though the width gives no columns to visit");
      }
      columns = *visited_columns;
    }
    bool mixing = false;
    if (*rows > 0 && columns > 0) {
      const std::optional<bool> asked = mixes(behaviour);
      if (!asked) {
        fault("succeeded though alpha-bits cannot be compared with 0");
      }
      mixing = *asked;
    }
    // The run succeeded, so the planes covered the region it visited.
    const brelmo::sim::Picture expected =
        brelmo::testing::expected_picture(original, mixing, columns, *rows);
    if (picture.red != expected.red || picture.green != expected.green ||
        picture.blue != expected.blue) {
      fault("a sample differs from the reference");
    }
    if (picture.alpha != original.alpha) {
      fault("the alpha plane changed");
    }
  }
  return 0;
}
