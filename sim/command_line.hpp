// brelmo_sim's command line: what the user asked for, read and checked, and
// the arguments that give one picture of a batch to a process of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/output_names.hpp"
#include "sim/picture.hpp"
#include "sim/picture_host.hpp"

namespace brelmo::sim {

struct CommandLine {
  std::vector<std::string> inputs;  // empty: the embedded picture
  std::optional<std::string> output;
  // The host's answers as written, so that a batch's workers get them as
  // the user gave them.
  std::optional<std::string> alpha_bits;
  std::optional<std::string> height;
  std::optional<std::string> width;
  std::optional<std::string> failing_member;
  std::optional<std::string> trace_path;
  bool show_times = false;
  WriteOptions write;
  ReadLimits limits;
  unsigned jobs = 0;    // pictures at once in a batch; 0: one per core
  bool worker = false;  // started by a batch to tone the pictures it sends
};

// The command line, or nothing when it asked for --help or --version (then
// answered on standard output). Throws UsageError for an unusable one.
std::optional<CommandLine> parse_command_line(int argc, char** argv);

// What the host answers and refuses. Throws UsageError.
HostBehaviour host_behaviour(const CommandLine& command_line);

// Throws UsageError for options that do not go together with these jobs:
// a trace of several runs, a trace on the standard output that carries
// the picture.
void check_combination(const CommandLine& command_line, const std::vector<PictureJob>& jobs);

// This program's arguments (without the program's name) for a batch's
// worker: the options that apply to every picture.
std::vector<std::string> worker_arguments(const CommandLine& command_line);

// The known option nearest to a mistyped one, or empty when none is near
// enough to be what was meant.
std::string nearest_option(std::string_view typed, const std::vector<std::string>& known);

}  // namespace brelmo::sim
