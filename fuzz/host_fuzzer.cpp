// Turns its input into a host (the kind and value of every answer, plane
// extents and contents, a member that refuses or is missing, an array
// swapped in on the stores) and runs the whole filter against it. Beyond
// the sanitizers, it checks after every run: the host object released once,
// every array the host handed out freed, the calls a prefix of the order
// the run allows, and on success every visited sample equal to the
// reference functions and every other sample untouched.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "host/host_value.hpp"
#include "host/portable/automation.hpp"
#include "pixel/kernels.hpp"
#include "pixel/rounding.hpp"
#include "run/run_filter.hpp"
#include "sim/picture_host.hpp"
#include "tests/reference.hpp"

namespace {

using brelmo::portable::Value;

const char* const kMembers[] = {"Vok_BufferHeight", "Vok_BufferWidth", "Vok_GetRBuffer",
                                "Vok_GetGBuffer",   "Vok_GetBBuffer",  "Vok_GetaBuffer",
                                "Vok_GetAlphabits", "Vok_SetProgress", "Vok_SetRbuffer",
                                "Vok_SetGbuffer",   "Vok_SetBbuffer",  "Vok_Refresh"};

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

brelmo::portable::Array array(FuzzedDataProvider& in) {
  brelmo::portable::Array made;
  const int dims = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(1, 3) : 2;
  std::size_t count = 1;
  for (int i = 0; i < dims; ++i) {
    made.extents.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 45));
    count *= made.extents.back();
  }
  made.element = in.ConsumeIntegralInRange(0, 7) == 0 ? brelmo::portable::Element::Other
                                                      : brelmo::portable::Element::Byte;
  // Now and then a descriptor that claims more samples than it holds.
  if (count > 0 && in.ConsumeIntegralInRange(0, 7) == 0) {
    count -= 1;
  }
  made.bytes =
      std::make_shared<std::vector<std::uint8_t>>(count, in.ConsumeIntegral<std::uint8_t>());
  return made;
}

Value answer(FuzzedDataProvider& in) {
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
      return array(in);
    default:
      return std::to_string(number(in));
  }
}

// The calls the run may make, in order: the seven reads, progress rising
// and below 100, the final 0, the three stores and the refresh.
bool is_allowed_prefix(const std::vector<std::string>& calls) {
  std::size_t i = 0;
  for (int read = 0; read < 7 && i < calls.size(); ++read, ++i) {
    if (calls[i] != kMembers[read]) {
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

// How many rows or columns the run visits for the answer to `member` (the
// picture's own `extent` when the host answers as usual); nullopt when the
// answer has no usable value.
std::optional<std::size_t> visited(const brelmo::sim::HostBehaviour& behaviour, const char* member,
                                   std::size_t extent) {
  const auto found = behaviour.answers.find(member);
  double value = static_cast<double>(extent);
  if (found != behaviour.answers.end()) {
    const Value& answer = found->second;
    if (const auto* real = std::get_if<double>(&answer)) {
      value = *real;
    } else if (const auto* integer = std::get_if<std::int16_t>(&answer)) {
      value = *integer;
    } else if (const auto* logical = std::get_if<bool>(&answer)) {
      value = *logical ? -1.0 : 0.0;
    } else if (const auto* text = std::get_if<std::string>(&answer)) {
      try {
        value = brelmo::HostValue::text(*text).as_number();
      } catch (const brelmo::FilterError&) {
        return std::nullopt;
      }
    } else if (std::holds_alternative<brelmo::portable::Empty>(answer)) {
      value = 0;
    } else {
      return std::nullopt;
    }
  }
  const auto last = brelmo::round_half_even_to_int32(value - 1.0);
  if (!last) {
    return std::nullopt;
  }
  return *last >= 0 ? static_cast<std::size_t>(*last) + 1 : 0;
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
  for (int member = 0; member < 7; ++member) {
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
      behaviour.answers[kMembers[member]] = answer(in);
      planes_overridden = planes_overridden || (member >= 2 && member <= 5);
    }
  }
  if (in.ConsumeIntegralInRange(0, 5) == 0) {
    behaviour.refused.insert(kMembers[in.ConsumeIntegralInRange(0, 11)]);
  }
  if (in.ConsumeIntegralInRange(0, 9) == 0) {
    behaviour.missing.insert(kMembers[in.ConsumeIntegralInRange(0, 11)]);
  }
  if (in.ConsumeIntegralInRange(0, 7) == 0) {
    behaviour.swap_in = array(in);
  }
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

  if (!failed && !planes_overridden && !behaviour.swap_in) {
    // The run succeeded, so both bounds it formed had values.
    const std::size_t rows = *visited(behaviour, "Vok_BufferHeight", original.rows);
    const std::size_t columns =
        rows > 0 ? *visited(behaviour, "Vok_BufferWidth", original.columns) : 0;
    bool mixing = false;
    if (rows > 0 && columns > 0) {
      const auto found = behaviour.answers.find("Vok_GetAlphabits");
      mixing = found == behaviour.answers.end() ? false : [&] {
        const Value& v = found->second;
        if (const auto* d = std::get_if<double>(&v)) return *d == 0.0;
        if (const auto* s = std::get_if<std::int16_t>(&v)) return *s == 0;
        if (const auto* b = std::get_if<bool>(&v)) return !*b;
        if (const auto* t = std::get_if<std::string>(&v))
          return brelmo::HostValue::text(*t).equals_zero();
        return std::holds_alternative<brelmo::portable::Empty>(v);
      }();
    }
    // The run succeeded, so the planes covered the region it visited.
    const brelmo::sim::Picture expected =
        brelmo::testing::expected_picture(original, mixing, columns, rows);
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
