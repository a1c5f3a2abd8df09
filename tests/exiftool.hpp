// What exiftool reads in a picture file, and a scratch folder per test:
// metadata is checked by a reader that is not the code under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace brelmo::testing {

// A folder of this process and test alone, removed with everything in it.
class Scratch {
 public:
  Scratch()
      : dir_(std::filesystem::path(::testing::TempDir()) /
             ("brelmo_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

inline std::string output_of(const std::string& command) {
  std::string text;
  const std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[4096];
  std::size_t count = 0;
  while ((count = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    text.append(buffer, count);
  }
  return text;
}

// Every tag exiftool finds, as "Group:Tag" -> value (numbers as numbers),
// and as "*:Tag" whatever its group (which differs between containers).
inline std::map<std::string, std::string> tags_of(const std::string& file) {
  std::map<std::string, std::string> tags;
  const std::string text = output_of("exiftool -args -a -G1 -n '" + file + "' 2>&1");
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (line.starts_with("-") && equals != std::string::npos) {
      const std::string name = line.substr(1, equals - 1);
      tags[name] = line.substr(equals + 1);
      tags["*" + name.substr(name.find(':'))] = line.substr(equals + 1);
    }
    start = end + 1;
  }
  return tags;
}

}  // namespace brelmo::testing
