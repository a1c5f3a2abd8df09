/*
 * Turns RunSettings into one byte record for a batch's worker and reads it back. The table kFields
 * names each member as a path of member pointers, and field() builds both a writer and a reader
 * from that one path, so encode_settings and decode_settings walk the same rows in the same order.
 * The write_value and read_value overloads, chosen by member type, set the layout: flags and
 * counts as numbers, then texts, set members, host answers, sample bytes or array shapes.
 * decode_settings refuses bytes left over after the last row.
 */
#include "sim/program/run_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "sim/program/worker_records.hpp"

namespace brelmo::sim {

namespace {

// The kinds of answer the command line can give.
enum class AnswerKind : std::uint8_t { kEmpty, kNull, kFalse, kTrue, kNumber, kText, kObject };

// A kind number always comes first, followed by a value only for numbers and texts. An Object is
// sent as its kind alone, so it reads back as an empty Object. Any other alternative of the
// variant throws logic_error here, in the batch.
void encode_answer(FieldWriter& fields, const portable::Value& value) {
  std::visit(
      [&](const auto& answer) {
        using Type = std::decay_t<decltype(answer)>;
        if constexpr (std::is_same_v<Type, portable::Empty>) {
          fields.number(static_cast<std::uint8_t>(AnswerKind::kEmpty));
        } else if constexpr (std::is_same_v<Type, portable::Null>) {
          fields.number(static_cast<std::uint8_t>(AnswerKind::kNull));
        } else if constexpr (std::is_same_v<Type, bool>) {
          fields.number(static_cast<std::uint8_t>(answer ? AnswerKind::kTrue : AnswerKind::kFalse));
        } else if constexpr (std::is_same_v<Type, double>) {
          fields.number(static_cast<std::uint8_t>(AnswerKind::kNumber)).real(answer);
        } else if constexpr (std::is_same_v<Type, std::string>) {
          fields.number(static_cast<std::uint8_t>(AnswerKind::kText)).text(answer);
        } else if constexpr (std::is_same_v<Type, portable::Object>) {
          fields.number(static_cast<std::uint8_t>(AnswerKind::kObject));
        } else {
          throw std::logic_error("a host answer the command line cannot give");
        }
      },
      value);
}

// A kind number outside the enum passes every case and reaches the runtime_error below, which
// decode_settings passes on to its caller.
portable::Value decode_answer(FieldReader& fields) {
  switch (static_cast<AnswerKind>(fields.number())) {
    case AnswerKind::kEmpty:
      return portable::Empty{};
    case AnswerKind::kNull:
      return portable::Null{};
    case AnswerKind::kFalse:
      return false;
    case AnswerKind::kTrue:
      return true;
    case AnswerKind::kNumber:
      return fields.real();
    case AnswerKind::kText:
      return fields.text();
    case AnswerKind::kObject:
      return portable::Object{};
  }
  throw std::runtime_error("an unknown kind of host answer");
}

// How each kind of member is written into the record and read back.
void write_value(FieldWriter& fields, bool value) { fields.number(value ? 1 : 0); }
// Any nonzero number reads back as true.
void read_value(FieldReader& fields, bool& value) { value = fields.number() != 0; }

void write_value(FieldWriter& fields, int value) {
  // A negative int wraps to a large unsigned number and the cast back restores it, since C++20
  // conversions are modular: -1 is sent as 2^64-1 and read back as -1.
  fields.number(static_cast<std::uint64_t>(value));
}
void read_value(FieldReader& fields, int& value) { value = static_cast<int>(fields.number()); }

void write_value(FieldWriter& fields, std::uint64_t value) { fields.number(value); }
void read_value(FieldReader& fields, std::uint64_t& value) { value = fields.number(); }

using Members = std::set<std::string, std::less<>>;

// The count comes first, then the members in the set's sorted order. The reader inserts each one
// into the set it is given.
void write_value(FieldWriter& fields, const Members& members) {
  fields.number(members.size());
  for (const std::string& member : members) {
    fields.text(member);
  }
}
void read_value(FieldReader& fields, Members& members) {
  for (std::uint64_t count = fields.number(); count > 0; --count) {
    members.insert(fields.text());
  }
}

void write_value(FieldWriter& fields, const std::string& value) { fields.text(value); }
void read_value(FieldReader& fields, std::string& value) { value = fields.text(); }

using Answers = std::map<std::string, portable::Value, std::less<>>;

// The count comes first, then each member name followed by its answer. On reading, a repeated name
// would overwrite the earlier answer.
void write_value(FieldWriter& fields, const Answers& answers) {
  fields.number(answers.size());
  for (const auto& [member, answer] : answers) {
    fields.text(member);
    encode_answer(fields, answer);
  }
}
void read_value(FieldReader& fields, Answers& answers) {
  for (std::uint64_t count = fields.number(); count > 0; --count) {
    std::string member = fields.text();
    answers[member] = decode_answer(fields);
  }
}

using Samples = std::shared_ptr<std::vector<std::uint8_t>>;

// A 0 or 1 flag comes first, so a null pointer is told apart from an empty buffer. The bytes
// travel as a single text field. When the flag is 0 the reader leaves the pointer as it was.
void write_value(FieldWriter& fields, const Samples& samples) {
  fields.number(samples ? 1 : 0);
  if (samples) {
    fields.text({reinterpret_cast<const char*>(samples->data()), samples->size()});
  }
}
void read_value(FieldReader& fields, Samples& samples) {
  if (fields.number() != 0) {
    const std::string bytes = fields.text();
    samples = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  }
}

// The number of extents comes first, then each extent, the element kind as a number, and last the
// bytes through the Samples overload.
void write_value(FieldWriter& fields, const portable::Array& array) {
  fields.number(array.extents.size());
  for (const std::size_t extent : array.extents) {
    fields.number(extent);
  }
  fields.number(static_cast<std::uint64_t>(array.element));
  write_value(fields, array.bytes);
}
void read_value(FieldReader& fields, portable::Array& array) {
  for (std::uint64_t count = fields.number(); count > 0; --count) {
    array.extents.push_back(fields.number());
  }
  const std::uint64_t element = fields.number();
  // Any kind number above Element::Other is refused before the cast, so no out-of-range value is
  // stored.
  if (element > static_cast<std::uint64_t>(portable::Element::Other)) {
    throw std::runtime_error("an unknown kind of array element");
  }
  array.element = static_cast<portable::Element>(element);
  read_value(fields, array.bytes);
}

template <typename Value>
void write_value(FieldWriter& fields, const std::optional<Value>& value) {
  fields.number(value ? 1 : 0);
  if (value) {
    write_value(fields, *value);
  }
}
template <typename Value>
void read_value(FieldReader& fields, std::optional<Value>& value) {
  if (fields.number() != 0) {
    read_value(fields, value.emplace());
  }
}

// The member of the settings that `path` leads to, one member pointer a
// step: <&RunSettings::host, &HostBehaviour::refused> is settings.host.refused.
template <auto... path, typename Settings>
auto& member_of(Settings& settings) {
  // clang-format off
  return (settings .* ... .* path);
  // clang-format on
}

// One member of the settings in the record: how the batch writes it and how
// the worker reads it back, made from one path so that the two agree.
struct SettingsField {
  // Both are plain function pointers, so kFields can be a constexpr array: the writer reads one
  // member, and the reader fills that member of the RunSettings being built.
  void (*write)(FieldWriter& fields, const RunSettings& settings);
  void (*read)(FieldReader& fields, RunSettings& settings);
};

// The lambdas capture nothing, because the path lives in the template arguments, so they convert
// to function pointers at compile time.
template <auto... path>
constexpr SettingsField field() {
  return {[](FieldWriter& fields, const RunSettings& settings) {
            write_value(fields, member_of<path...>(settings));
          },
          [](FieldReader& fields, RunSettings& settings) {
            read_value(fields, member_of<path...>(settings));
          }};
}

// The record, in order: every member of the settings, each reaching the
// worker only through its row here, but ReadLimits' callbacks, which each
// picture's run sets for itself in its own process.
constexpr SettingsField kFields[] = {
    field<&RunSettings::host, &HostBehaviour::answers>(),
    field<&RunSettings::host, &HostBehaviour::refused>(),
    field<&RunSettings::host, &HostBehaviour::missing>(),
    field<&RunSettings::host, &HostBehaviour::swap_in>(),
    field<&RunSettings::host, &HostBehaviour::lend_planes>(),
    field<&RunSettings::write, &WriteOptions::quality>(),
    field<&RunSettings::write, &WriteOptions::strip>(),
    field<&RunSettings::limits, &ReadLimits::max_pixels>(),
    field<&RunSettings::limits, &ReadLimits::max_metadata>(),
    field<&RunSettings::show_times>(),
    field<&RunSettings::trace_path>(),
};

}  // namespace

// The order of kFields is the record's layout. A row added there is written here and read in
// decode_settings at the same position.
std::string encode_settings(const RunSettings& settings) {
  FieldWriter fields;
  for (const SettingsField& field : kFields) {
    field.write(fields, settings);
  }
  return fields.bytes();
}

// Decoding starts from default-constructed settings, so anything no row covers, such as
// ReadLimits' callbacks, keeps its default.
RunSettings decode_settings(std::string_view bytes) {
  FieldReader fields(bytes);
  RunSettings settings;
  for (const SettingsField& field : kFields) {
    field.read(fields, settings);
  }
  // Bytes left over after the last row mean the record was not made by encode_settings with this
  // table.
  if (!fields.done()) {
    throw std::runtime_error("settings longer than their fields");
  }
  return settings;
}

}  // namespace brelmo::sim
