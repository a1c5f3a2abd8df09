/*
 * Serves the filter's calls on the host object over a Picture. invoke traces each call to the
 * observer, then turns away names outside the host class or in behaviour_.missing, and refused
 * members. Progress, stores and refresh are handled there; every other member is a read that
 * answer() serves. A configured answer comes first, then the picture's extents, then planes that
 * hand_out wraps in shared arrays whose deleter tells the observer they were freed. store takes a
 * plane of the picture's size back, moving or copying it as lend_planes says, and may put swap_in
 * in the filter's reference.
 */
#include "sim/host/picture_host.hpp"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "sim/picture/plane_memory.hpp"

namespace brelmo::sim {

namespace {

using portable::Array;
using portable::Value;

// Doubles become "R8" with shortest_text and 16-bit integers "I2"; a two-extent array becomes
// "PLANE columns x rows", e.g. "PLANE 640x480"; any other array is "ARRAY" and any other value
// "VALUE".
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

// Every refused member fails with the same kRefusalNumber, so the filter sees one host error
// whatever the member.
[[noreturn]] void refuse(std::string_view member) {
  throw FilterError(kRefusalNumber, "The host refused " + std::string(member));
}

}  // namespace

// Built once from kHostMembers on first use; std::less<> lets a string_view be looked up without
// building a string.
const std::set<std::string, std::less<>>& host_members() {
  static const std::set<std::string, std::less<>> members(kHostMembers.begin(), kHostMembers.end());
  return members;
}

// A double 4.5 for "Vok_SetProgress" gives "Vok_SetProgress R8 4.5"; with no arguments the line is
// the member alone.
std::string trace_line(std::string_view member, std::span<const Value> arguments) {
  std::string line(member);
  for (const Value& argument : arguments) {
    line += " " + argument_text(argument);
  }
  return line;
}

PictureHost::PictureHost(Picture& picture, HostBehaviour behaviour, HostObserver& observer)
    : picture_(picture), behaviour_(std::move(behaviour)), observer_(observer) {}

PictureHost::~PictureHost() { observer_.released(); }

Value PictureHost::invoke(std::string_view member, std::span<Value> arguments) {
  // Traced before any check, so unknown and refused calls also appear in the trace.
  observer_.called(trace_line(member, arguments));
  // A member in behaviour_.missing fails exactly like a name outside the host class.
  if (!host_members().contains(member) || behaviour_.missing.contains(member)) {
    throw FilterError(error_number::kUnknownName,
                      "Unknown name: the host has no member " + std::string(member));
  }
  if (behaviour_.refused.contains(member)) {
    refuse(member);
  }
  // A real or a 16-bit integer is passed on as the percentage; any other argument is dropped, and
  // the call answers Empty either way.
  if (member == "Vok_SetProgress") {
    if (const auto* real = std::get_if<double>(&arguments[0])) {
      observer_.progress(*real);
    } else if (const auto* integer = std::get_if<std::int16_t>(&arguments[0])) {
      observer_.progress(*integer);
    }
    return portable::Empty{};
  }
  if (member == "Vok_SetRbuffer") {
    store(picture_.red, arguments);
  } else if (member == "Vok_SetGbuffer") {
    store(picture_.green, arguments);
  } else if (member == "Vok_SetBbuffer") {
    store(picture_.blue, arguments);
  } else if (member == "Vok_Refresh") {
    // An exception the observer throws here, such as a failure to write, leaves invoke and reaches
    // the filter.
    observer_.refreshed(picture_);
  } else {
    return answer(member);
  }
  return portable::Empty{};
}

Value PictureHost::answer(std::string_view member) {
  // A configured answer wins over the extents and the planes, so --height can report a height
  // other than the picture's.
  if (const auto found = behaviour_.answers.find(member); found != behaviour_.answers.end()) {
    return found->second;
  }
  if (member == "Vok_BufferHeight") {
    // Extents go out as doubles, the R8 values the trace shows.
    return static_cast<double>(picture_.rows);
  }
  if (member == "Vok_BufferWidth") {
    return static_cast<double>(picture_.columns);
  }
  // Only the colour planes may be lent: the alpha plane is never stored back, so it is always
  // copied.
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
  // Every member not matched above ends here with 1.0.
  return 1.0;  // Vok_GetAlphabits: an ordinary picture, no mixing
}

// When lending, the picture's plane is moved into the array and stays moved-from until a store
// brings it back. The deleter keeps the observer pointer and its own copy of the member name
// because the array can outlive this call, and reports the free before deleting.
Array PictureHost::hand_out(std::string_view member, std::vector<std::uint8_t>& samples,
                            bool lend) {
  HostObserver* observer = &observer_;
  std::shared_ptr<std::vector<std::uint8_t>> copy(
      lend ? new std::vector<std::uint8_t>(std::move(samples))
           : new std::vector<std::uint8_t>(copy_of_plane(samples)),
      [observer, name = std::string(member)](std::vector<std::uint8_t>* bytes) {
        observer->freed(name);
        delete bytes;
      });
  // Columns first, then rows, matching extents[0] and extents[1] in store and in the PLANE trace.
  return portable::make_plane_array(picture_.columns, picture_.rows, std::move(copy));
}

void PictureHost::store(std::vector<std::uint8_t>& plane, std::span<Value> arguments) {
  const auto* reference = std::get_if<portable::ArrayRef>(&arguments[0]);
  // Only a reference to a plane array is taken back; a plain value or an array of another shape is
  // a type mismatch.
  if (reference == nullptr || !portable::is_plane_array(*reference->array)) {
    throw FilterError(error_number::kTypeMismatch,
                      "Type mismatch: the host takes back only a two-dimensional array of bytes");
  }
  // A plane of another size than the picture's cannot replace its plane.
  if (reference->array->extents[0] == picture_.columns &&
      reference->array->extents[1] == picture_.rows) {
    // Lending moves the bytes out of the filter's array rather than copying them.
    if (behaviour_.lend_planes) {
      plane = std::move(*reference->array->bytes);
    } else {
      plane = *reference->array->bytes;
    }
  }
  // swap_in replaces the filter's array through its reference after the store, whether or not its
  // size matched the picture's.
  if (behaviour_.swap_in) {
    *reference->array = *behaviour_.swap_in;
  }
}

// Checked in order: the keywords, then the "text:" prefix with the rest taken verbatim, then a
// number.
portable::Value parse_answer(std::string_view text) {
  constexpr std::string_view kTextPrefix = "text:";
  if (text == "empty") {
    return portable::Empty{};
  }
  if (text == "null") {
    return portable::Null{};
  }
  if (text == "true" || text == "false") {
    return text == "true";
  }
  if (text == "object") {
    return portable::Object{};
  }
  if (text.starts_with(kTextPrefix)) {
    return std::string(text.substr(kTextPrefix.size()));
  }
  double number = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be one double: "2.5" gives 2.5, while "2.5x" stops at the x and is
  // refused, as is an empty text.
  if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
    throw std::invalid_argument("not a host answer: \"" + std::string(text) +
                                "\" (a number, empty, null, true, false, object or text:...)");
  }
  return number;
}

}  // namespace brelmo::sim
