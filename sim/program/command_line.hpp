// brelmo_sim's command line: what the user asked for, read and checked in
// one go, before any picture is read or any worker starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/program/output_names.hpp"
#include "sim/program/run_settings.hpp"

namespace brelmo::sim {

struct CommandLine {
  std::vector<std::string> inputs;  // empty: the embedded picture
  std::optional<std::string> output;
  RunSettings settings;
  unsigned jobs = 0;    // pictures at once in a batch; 0: one per core
  bool worker = false;  // started by a batch to tone the pictures it sends
};

// The command line, or nothing when it asked for --help or --version (then
// answered on standard output). Throws UsageError for an unusable one:
// options, host answers and numbers of the wrong kind or range.
std::optional<CommandLine> parse_command_line(int argc, char** argv);

// Throws UsageError for options that do not go together with these jobs:
// a trace of several runs, a trace on the standard output that carries
// the picture.
void check_combination(const CommandLine& command_line, const std::vector<PictureJob>& jobs);

// The known option nearest to a mistyped one, or empty when none is near
// enough to be what was meant.
std::string nearest_option(std::string_view typed, const std::vector<std::string>& known);

}  // namespace brelmo::sim
