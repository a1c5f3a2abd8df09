// Helpers shared by the Windows tests: scenario files, logs, plane dumps
// and the picture a run should leave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "tests/reference.hpp"

namespace brelmo::wine_testing {

inline std::string temp_path(const std::string& name) {
  char directory[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, directory);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Parameterised tests have slashes in their names.
  std::string file =
      std::string("brelmo_") + test->test_suite_name() + "_" + test->name() + "_" + name;
  std::replace(file.begin(), file.end(), '/', '_');
  return directory + file;
}

inline std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(read_file(path));
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Under load, Wine's COM runtime now and then fails to start the test host
// server's process, and answers that its class is not registered, which
// the set-up did. Nothing of the test ran then, so `attempt` (which says
// whether it met that failure) is made again, up to 3 times in all; each
// failed attempt is reported.
template <typename Attempt>
void again_while_the_server_did_not_start(Attempt attempt) {
  constexpr int kAttempts = 3;
  for (int made = 1; attempt() && made < kAttempts; ++made) {
    std::fprintf(stderr, "note: attempt %d: COM did not start the host server\n", made);
    Sleep(500);
  }
}

// The last line, or "(none)": a run that logged nothing fails the check
// instead of reading past the end.
inline std::string last_line(const std::vector<std::string>& lines) {
  return lines.empty() ? "(none)" : lines.back();
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  const std::string bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

// Writes the scenario with a log beside it; returns the scenario's path.
inline std::string write_scenario(const std::string& body, std::string& log_path) {
  log_path = temp_path("calls.log");
  std::remove(log_path.c_str());
  for (const char* member : {"Vok_SetRbuffer", "Vok_SetGbuffer", "Vok_SetBbuffer"}) {
    std::remove((log_path + "." + member + ".bin").c_str());
  }
  const std::string path = temp_path("scenario.txt");
  std::ofstream(path, std::ios::binary) << "log " << log_path << "\n" << body;
  return path;
}

// The planes as the filter should hand them back: every pixel toned, and
// mixed through the alpha weight when `mixing`.
inline test_host::Picture toned(const test_host::Picture& picture, bool mixing) {
  return testing::expected_picture(picture, mixing, picture.columns, picture.rows);
}

// Compares the three stored planes with the expected picture; reports the
// first differing sample only.
inline void expect_stored(const std::string& log_path, const test_host::Picture& expected) {
  const std::pair<const char*, const std::vector<std::uint8_t>*> planes[] = {
      {"Vok_SetRbuffer", &expected.red},
      {"Vok_SetGbuffer", &expected.green},
      {"Vok_SetBbuffer", &expected.blue}};
  for (const auto& [member, samples] : planes) {
    const std::vector<std::uint8_t> stored = read_bytes(log_path + "." + member + ".bin");
    ASSERT_EQ(stored.size(), samples->size()) << member;
    const auto mismatch = std::mismatch(stored.begin(), stored.end(), samples->begin());
    EXPECT_TRUE(mismatch.first == stored.end())
        << member << " differs at sample " << (mismatch.first - stored.begin());
  }
}

}  // namespace brelmo::wine_testing
