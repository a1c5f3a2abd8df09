/*
 * A test host that stands in for the picture program. invoke records a trace line for each call,
 * then fails names outside kHostMembers or in the missing set as unknown names, and fails names in
 * the refused set with kRefusalNumber. The three buffer setters go to store, progress and refresh
 * answer Empty, and every other member goes to answer. Planes are handed out as shared byte arrays
 * whose deleter records "freed MEMBER" when the last owner lets go. With lend_planes, planes are
 * moved rather than copied, both when they go out and when they come back.
 */
#include "test_host.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"

namespace brelmo::testing {

namespace {

using portable::Array;
using portable::Value;

// Gives "R8" with the shortest text of a double, "I2" for a 16-bit integer, "PLANE CxR" for an
// array with two extents, "ARRAY" for any other array, and "VALUE" for every other alternative.
std::string argument_text(const Value& argument) {
  if (const auto* number = std::get_if<double>(&argument)) {
    return "R8 " + shortest_text(*number);
  }
  if (const auto* number = std::get_if<std::int16_t>(&argument)) {
    return "I2 " + std::to_string(*number);
  }
  if (const auto* reference = std::get_if<portable::ArrayRef>(&argument)) {
    const Array& array = *reference->array;
    if (array.extents.size() == 2) {
      return "PLANE " + std::to_string(array.extents[0]) + "x" + std::to_string(array.extents[1]);
    }
    return "ARRAY";
  }
  return "VALUE";
}

bool is_host_member(std::string_view member) {
  return std::find(kHostMembers.begin(), kHostMembers.end(), member) != kHostMembers.end();
}

}  // namespace

// Each argument is appended after one space, so a call with no arguments traces as the bare member
// name.
std::string trace_line(std::string_view member, std::span<const Value> arguments) {
  std::string line(member);
  for (const Value& argument : arguments) {
    line += " " + argument_text(argument);
  }
  return line;
}

TestHost::TestHost(TestPicture& picture, HostBehaviour behaviour, Recorder& recorder)
    : picture_(picture), behaviour_(std::move(behaviour)), recorder_(recorder) {}

TestHost::~TestHost() { recorder_.events.emplace_back("released"); }

Value TestHost::invoke(std::string_view member, std::span<Value> arguments) {
  // The call is recorded before any check, so unknown and refused calls still appear in calls.
  recorder_.calls.push_back(trace_line(member, arguments));
  // Being missing is checked first, so a member that is both missing and refused fails as an
  // unknown name.
  if (!is_host_member(member) || behaviour_.missing.contains(member)) {
    throw FilterError(error_number::kUnknownName,
                      "Unknown name: the host has no member " + std::string(member));
  }
  if (behaviour_.refused.contains(member)) {
    throw FilterError(kRefusalNumber, "The host refused " + std::string(member));
  }
  // Only these three members store. Progress and refresh fall through to Empty, and everything
  // else is a read.
  if (member == "Vok_SetRbuffer") {
    store(picture_.red, arguments);
  } else if (member == "Vok_SetGbuffer") {
    store(picture_.green, arguments);
  } else if (member == "Vok_SetBbuffer") {
    store(picture_.blue, arguments);
  } else if (member != "Vok_SetProgress" && member != "Vok_Refresh") {
    return answer(member);
  }
  return portable::Empty{};
}

Value TestHost::answer(std::string_view member) {
  // An override wins for any read member, the buffer getters included. The std::less<> comparator
  // lets the string_view be looked up without making a string.
  if (const auto found = behaviour_.answers.find(member); found != behaviour_.answers.end()) {
    return found->second;
  }
  if (member == "Vok_BufferHeight") {
    return static_cast<double>(picture_.rows);
  }
  if (member == "Vok_BufferWidth") {
    return static_cast<double>(picture_.columns);
  }
  const bool lend = behaviour_.lend_planes;
  if (member == "Vok_GetRBuffer") {
    return hand_out(member, picture_.red, lend);
  }
  if (member == "Vok_GetGBuffer") {
    return hand_out(member, picture_.green, lend);
  }
  if (member == "Vok_GetBBuffer") {
    return hand_out(member, picture_.blue, lend);
  }
  if (member == "Vok_GetaBuffer") {
    return hand_out(member, picture_.alpha, false);  // never handed back
  }
  // Every read member not matched above answers 1.0.
  return 1.0;  // Vok_GetAlphabits: an ordinary picture, no mixing
}

// When lending, the samples are moved out of the picture, so its plane stays moved-from until a
// store puts one back. The array's extents always come from the picture's columns and rows.
Array TestHost::hand_out(std::string_view member, std::vector<std::uint8_t>& samples, bool lend) {
  Recorder* recorder = &recorder_;
  std::shared_ptr<std::vector<std::uint8_t>> bytes(
      lend ? new std::vector<std::uint8_t>(std::move(samples))
           : new std::vector<std::uint8_t>(samples),
      [recorder, name = std::string(member)](std::vector<std::uint8_t>* freed) {
        recorder->events.push_back("freed " + name);
        delete freed;
      });
  return portable::make_plane_array(picture_.columns, picture_.rows, std::move(bytes));
}

void TestHost::store(std::vector<std::uint8_t>& plane, std::span<Value> arguments) {
  const auto* reference = std::get_if<portable::ArrayRef>(&arguments[0]);
  if (reference == nullptr || !portable::is_plane_array(*reference->array)) {
    throw FilterError(error_number::kTypeMismatch,
                      "Type mismatch: the host takes back only a two-dimensional array of bytes");
  }
  // A plane of another size than the picture's cannot replace its plane.
  const Array& array = *reference->array;
  // extents[0] must equal the columns and extents[1] the rows. For a 640x480 picture, a 480x640
  // plane is dropped without an error, and swap_in still applies.
  if (array.extents[0] == picture_.columns && array.extents[1] == picture_.rows) {
    if (behaviour_.lend_planes) {
      plane = std::move(*array.bytes);
    } else {
      plane = *array.bytes;
    }
  }
  // swap_in applies whether or not the plane was taken, so the filter finds the host's array in
  // its reference when the call returns.
  if (behaviour_.swap_in) {
    *reference->array = *behaviour_.swap_in;
  }
}

}  // namespace brelmo::testing
