#include "sim/program/run_settings.hpp"

#include <stdexcept>
#include <type_traits>
#include <variant>

#include "sim/program/worker_records.hpp"

namespace brelmo::sim {

namespace {

// The kinds of answer the command line can give.
enum class AnswerKind : std::uint8_t { kEmpty, kNull, kFalse, kTrue, kNumber, kText, kObject };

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

}  // namespace

std::string encode_settings(const RunSettings& settings) {
  FieldWriter fields;
  fields.number(settings.host.answers.size());
  for (const auto& [member, answer] : settings.host.answers) {
    fields.text(member);
    encode_answer(fields, answer);
  }
  fields.number(settings.host.refused.size());
  for (const std::string& member : settings.host.refused) {
    fields.text(member);
  }
  fields.number(settings.host.lend_planes ? 1 : 0);
  fields.number(static_cast<std::uint64_t>(settings.write.quality));
  fields.number(settings.write.strip ? 1 : 0);
  fields.number(settings.limits.max_pixels);
  fields.number(settings.limits.max_metadata);
  fields.number(settings.show_times ? 1 : 0);
  return fields.bytes();
}

RunSettings decode_settings(std::string_view bytes) {
  FieldReader fields(bytes);
  RunSettings settings;
  for (std::uint64_t answers = fields.number(); answers > 0; --answers) {
    std::string member = fields.text();
    settings.host.answers[member] = decode_answer(fields);
  }
  for (std::uint64_t refused = fields.number(); refused > 0; --refused) {
    settings.host.refused.insert(fields.text());
  }
  settings.host.lend_planes = fields.number() != 0;
  settings.write.quality = static_cast<int>(fields.number());
  settings.write.strip = fields.number() != 0;
  settings.limits.max_pixels = fields.number();
  settings.limits.max_metadata = fields.number();
  settings.show_times = fields.number() != 0;
  if (!fields.done()) {
    throw std::runtime_error("settings longer than their fields");
  }
  return settings;
}

}  // namespace brelmo::sim
