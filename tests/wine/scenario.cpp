/*
 * Reads a test host scenario from text and builds the pictures a scenario can name. parse_scenario
 * walks the text line by line, strips a trailing carriage return, skips blank lines and lines
 * starting with '#', and lets the first word choose which Scenario field the rest of the line
 * sets; any other first word throws. A later line overwrites an earlier one for the same member or
 * field, and the picture stays random 8 x 4 with seed 1 until a picture line replaces it.
 * read_scenario only loads a file and hands its text to parse_scenario. The picture makers lay
 * planes out row by row, pixel i at column i % columns and row i / columns.
 */
#include "scenario.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace brelmo::test_host {

// Names must match the table exactly, capitals included: "I2" gives VT_I2, while "i2" throws.
VARTYPE vartype_named(const std::string& name) {
  static const std::map<std::string, VARTYPE> types = {
      {"EMPTY", VT_EMPTY},     {"NULL", VT_NULL},      {"BOOL", VT_BOOL}, {"I1", VT_I1},
      {"I2", VT_I2},           {"I4", VT_I4},          {"I8", VT_I8},     {"UI1", VT_UI1},
      {"UI2", VT_UI2},         {"UI4", VT_UI4},        {"UI8", VT_UI8},   {"INT", VT_INT},
      {"UINT", VT_UINT},       {"R4", VT_R4},          {"R8", VT_R8},     {"CY", VT_CY},
      {"DECIMAL", VT_DECIMAL}, {"DATE", VT_DATE},      {"BSTR", VT_BSTR}, {"DISPATCH", VT_DISPATCH},
      {"ERROR", VT_ERROR},     {"VARIANT", VT_VARIANT}};
  const auto found = types.find(name);
  if (found == types.end()) {
    throw std::runtime_error("unknown VARTYPE " + name);
  }
  return found->second;
}

// The same seed always gives the same picture. Each sample is the low byte of one draw, filled in
// plane order red, green, blue, alpha.
Picture random_picture(std::size_t columns, std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  Picture picture{columns, rows, {}, {}, {}, {}};
  for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    plane->resize(columns * rows);
    for (auto& sample : *plane) {
      sample = static_cast<std::uint8_t>(random());
    }
  }
  return picture;
}

Picture every_colour_picture() {
  constexpr std::size_t kSide = 4096;
  Picture picture{kSide, kSide, {}, {}, {}, {}};
  for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    plane->resize(kSide * kSide);
  }
  // kSide * kSide is 2^24, so there is one pixel for each 24-bit value. For example, i = 0x123456
  // gives r 0x12, g 0x34 and b 0x56, because each cast keeps only the low byte of its shift.
  for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
    picture.red[i] = static_cast<std::uint8_t>(i >> 16);
    picture.green[i] = static_cast<std::uint8_t>(i >> 8);
    picture.blue[i] = static_cast<std::uint8_t>(i);
    picture.alpha[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 24);
  }
  return picture;
}

Picture pattern_picture(std::size_t columns, std::size_t rows) {
  Picture picture{columns, rows, {}, {}, {}, {}};
  for (auto* plane : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    plane->resize(columns * rows);
  }
  // Example: x 300, y 10 gives red 44, green 10, blue 54 (310 mod 256) and alpha 38 (300 xor 10 is
  // 294, mod 256).
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < columns; ++x) {
      const std::size_t i = y * columns + x;
      picture.red[i] = static_cast<std::uint8_t>(x);
      picture.green[i] = static_cast<std::uint8_t>(y);
      picture.blue[i] = static_cast<std::uint8_t>(x + y);
      picture.alpha[i] = static_cast<std::uint8_t>(x ^ y);
    }
  }
  return picture;
}

std::uint8_t hashed_sample(std::size_t index, int plane) {
  static constexpr std::uint64_t kFactors[] = {0x9E3779B97F4A7C15U, 0xC2B2AE3D27D4EB4FU,
                                               0x165667B19E3779F9U, 0xD6E8FEB86659FD93U};
  // plane must be 0 to 3, since it indexes kFactors unchecked. The product wraps modulo 2^64 and
  // the shift keeps its top byte. Adding 1 to the index keeps sample 0 from being 0 in every
  // plane, since 0 times any factor is 0.
  return static_cast<std::uint8_t>(((index + 1) * kFactors[plane]) >> 56);
}

Picture hashed_picture(std::size_t columns, std::size_t rows) {
  Picture picture{columns, rows, {}, {}, {}, {}};
  int plane = 0;
  // The counter pairs red, green, blue and alpha with factors 0 to 3. This is the same pairing
  // scale_run uses when it recomputes samples with hashed_sample.
  for (auto* samples : {&picture.red, &picture.green, &picture.blue, &picture.alpha}) {
    samples->resize(columns * rows);
    for (std::size_t i = 0; i < samples->size(); ++i) {
      (*samples)[i] = hashed_sample(i, plane);
    }
    ++plane;
  }
  return picture;
}

namespace {

// The two extents come first and are required; the options may follow in any order. Example: "8 4
// element I2 lower 1 1" gives an 8 x 4 VT_I2 array with both lower bounds 1 and the default 2
// dimensions.
PlaneShape read_shape(std::istringstream& words, const std::string& line) {
  PlaneShape shape;
  if (!(words >> shape.columns >> shape.rows)) {
    throw std::runtime_error("scenario: no extents in: " + line);
  }
  std::string option;
  while (words >> option) {
    if (option == "element") {
      std::string type;
      words >> type;
      shape.element = vartype_named(type);
    } else if (option == "dims") {
      words >> shape.dims;
    } else if (option == "lower") {
      words >> shape.lower_column >> shape.lower_row;
    } else {
      throw std::runtime_error("scenario: unknown plane option in: " + line);
    }
  }
  return shape;
}

// Skips the whitespace after the last word read and keeps everything left, inner spaces included,
// so a log path or description with spaces survives whole. When nothing is left, the result is an
// empty string.
std::string rest_of(std::istringstream& words) {
  std::string rest;
  std::getline(words >> std::ws, rest);
  return rest;
}

}  // namespace

Scenario parse_scenario(const std::string& text) {
  Scenario scenario;
  scenario.picture = random_picture(8, 4, 1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb) || verb.starts_with('#')) {
      continue;
    }
    std::string member;
    if (verb == "log") {
      scenario.log_path = rest_of(words);
    } else if (verb == "picture") {
      std::string kind;
      words >> kind;
      // Any kind other than allrgb, hashed or pattern, "random" among them, reads columns, rows
      // and seed.
      if (kind == "allrgb") {
        scenario.picture = every_colour_picture();
      } else if (kind == "hashed") {
        std::size_t columns = 0, rows = 0;
        words >> columns >> rows;
        scenario.picture = hashed_picture(columns, rows);
      } else if (kind == "pattern") {
        std::size_t columns = 0, rows = 0;
        words >> columns >> rows;
        scenario.picture = pattern_picture(columns, rows);
      } else {
        std::size_t columns = 0, rows = 0;
        unsigned seed = 0;
        words >> columns >> rows >> seed;
        scenario.picture = random_picture(columns, rows, seed);
      }
    } else if (verb == "answer") {
      std::string type;
      words >> member >> type;
      scenario.answers[member] = {vartype_named(type), rest_of(words)};
    } else if (verb == "plane") {
      words >> member;
      scenario.planes[member] = read_shape(words, line);
    } else if (verb == "refuse" || verb == "fail") {
      Refusal refusal;
      std::string number;
      // Numbers are read with base 0, so "0x10" and "16" give the same value. stoul throws on a
      // word that is not a number, and that exception passes out of parse_scenario. After "wcode",
      // the number is the wCode and the HRESULT becomes S_OK.
      words >> member >> number;
      if (number == "wcode") {
        words >> number;
        refusal.code = static_cast<WORD>(std::stoul(number, nullptr, 0));
        refusal.number = S_OK;
      } else {
        refusal.number = static_cast<HRESULT>(std::stoul(number, nullptr, 0));
      }
      // Only refuse builds an EXCEPINFO; for fail, Invoke returns the number alone.
      refusal.with_exception = verb == "refuse";
      std::string description = rest_of(words);
      // Example: "deferred Some text" leaves the description "Some text", dropping the word and
      // the spaces after it.
      if (description.starts_with("deferred")) {
        refusal.deferred = true;
        description = description.substr(std::string("deferred").size());
        description.erase(0, description.find_first_not_of(' '));
      }
      refusal.description = description;
      scenario.refusals[member] = refusal;
    } else if (verb == "missing") {
      words >> member;
      scenario.missing.insert(member);
    } else if (verb == "swap") {
      scenario.swap = read_shape(words, line);
    } else if (verb == "clock") {
      scenario.clock = true;
    } else if (verb == "dispatch") {
      std::string style;
      words >> style;
      if (style != "typed" && style != "variant") {
        throw std::runtime_error("scenario: unknown dispatch style in: " + line);
      }
      scenario.dispatch =
          style == "typed" ? Scenario::Dispatch::Typed : Scenario::Dispatch::Variant;
    } else if (verb == "die") {
      words >> member;
      scenario.deaths.insert(member);
    } else if (verb == "stall") {
      DWORD milliseconds = 0;
      words >> member >> milliseconds;
      scenario.stalls[member] = milliseconds;
    } else if (verb == "busy") {
      std::string how;
      // "busy 2 outright" turns the first two calls down outright. "busy 2" leaves how empty, so
      // those two calls are told to retry later.
      words >> scenario.busy_calls >> how;
      scenario.busy_outright = how == "outright";
    } else if (verb == "reads") {
      std::string style;
      words >> style;
      // Any word other than property, including a missing one, selects Method.
      scenario.reads = style == "property" ? Scenario::Reads::Property : Scenario::Reads::Method;
    } else {
      throw std::runtime_error("scenario: cannot read: " + line);
    }
  }
  return scenario;
}

Scenario read_scenario(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("scenario: cannot open " + path);
  }
  std::stringstream text;
  text << file.rdbuf();
  return parse_scenario(text.str());
}

}  // namespace brelmo::test_host
