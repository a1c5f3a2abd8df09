// What exiftool reads in a picture file: metadata is checked by a reader
// that is not the code under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brelmo::testing {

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

using Tags = std::map<std::string, std::string>;

// Every tag exiftool finds in each file, in one run of it: "Group:Tag" ->
// value (numbers as numbers), and "*:Tag" whatever its group (which
// differs between containers).
inline std::vector<Tags> tags_of(const std::vector<std::string>& files) {
  std::string command = "exiftool -args -a -G1 -n";
  for (const std::string& file : files) {
    command += " '" + file + "'";
  }
  const std::string text = output_of(command + " 2>&1");
  std::vector<Tags> tags(files.size() == 1 ? 1 : 0);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (line.starts_with("======== ")) {
      tags.emplace_back();
    } else if (line.starts_with("-") && equals != std::string::npos && !tags.empty()) {
      const std::string name = line.substr(1, equals - 1);
      tags.back()[name] = line.substr(equals + 1);
      tags.back()["*" + name.substr(name.find(':'))] = line.substr(equals + 1);
    }
    start = end + 1;
  }
  tags.resize(files.size());
  return tags;
}

inline Tags tags_of(const std::string& file) { return tags_of(std::vector{file}).front(); }

}  // namespace brelmo::testing
