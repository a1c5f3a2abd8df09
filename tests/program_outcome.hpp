// A program run as a user runs it, from a shell: its exit status, and what
// it wrote to standard output and standard error.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brelmo::testing {

struct Outcome {
  int status;  // -1 when the program did not exit (a signal ended it)
  std::string out;
  std::string err;
};

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `command` with standard input from `input`; its output goes through
// out.txt and err.txt in `dir`.
inline Outcome run_command(const std::string& command, const std::filesystem::path& dir,
                           const std::string& input = "/dev/null") {
  const std::string line = command + " >" + (dir / "out.txt").string() + " 2>" +
                           (dir / "err.txt").string() + " <" + input;
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_bytes(dir / "out.txt"),
          read_bytes(dir / "err.txt")};
}

}  // namespace brelmo::testing
