// Output names for the inputs, checked before anything is read.
#include "sim/program/output_names.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include "sim/files/write/output.hpp"
#include "sim/picture/picture_error.hpp"
#include "sim/program/outcome.hpp"
#include "sim/program/shown_text.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;

// Used for the embedded picture: as the whole output without -o, as the file name inside a folder,
// and through its stem in a pattern.
constexpr const char* kDefaultOutput = "toned.png";
constexpr const char* kManyOutputsHint =
    ": give a folder (-o out/) or a name pattern (-o 'out/%s-toned.jpg')";

bool is_pattern(const std::string& output) { return output.find("%s") != std::string::npos; }
// Only a trailing slash marks a folder, so "-o out" names a file even when a folder "out" exists.
bool is_folder(const std::string& output) { return output.ends_with('/'); }

// Without -o every input gets the same default name, which is why plan_jobs allows that only for a
// single input.
std::string output_for(const std::string& input, const std::optional<std::string>& output) {
  if (!output) {
    return kDefaultOutput;
  }
  if (is_pattern(*output)) {
    // Examples: "pics/cat.jpg" gives "cat", standard input gives "stdin", and the embedded picture
    // gives the default name's stem.
    const std::string stem = input.empty()  ? fs::path(kDefaultOutput).stem().string()
                             : input == "-" ? std::string("stdin")
                                            : fs::path(input).stem().string();
    // "%s" stands for a name in the pattern's folder, never a way out of it.
    if (stem == "." || stem == ".." || stem.find('/') != std::string::npos) {
      throw UsageError(shown(input) + " cannot be named by " + shown(*output) +
                       ": its name without the extension, " + shown(stem) +
                       ", would lead out of the folder; rename it or give -o a folder");
    }
    std::string name = *output;
    // Each search resumes after the inserted stem, so a stem that itself contains "%s" is not
    // expanded again. For example "out/%s-%s.jpg" with "a/cat.png" gives "out/cat-cat.jpg".
    for (std::size_t at = name.find("%s"); at != std::string::npos;
         at = name.find("%s", at + stem.size())) {
      name.replace(at, 2, stem);
    }
    return name;
  }
  if (is_folder(*output)) {
    if (input == "-") {
      throw UsageError("standard input has no name for a file in " + *output +
                       ": give -o a file name or a name pattern");
    }
    // The input's whole file name is kept, extension included: "out/" with "pics/cat.jpg" gives
    // "out/cat.jpg".
    return *output +
           (input.empty() ? std::string(kDefaultOutput) : fs::path(input).filename().string());
  }
  // A plain name is used exactly as given, saver options included.
  return *output;
}

// "-o -.jpg" is a valid file name, but almost always meant standard output.
void refuse_dash_name(const std::string& output) {
  // The check is on the file name as Output takes it from the option, not on the raw option text.
  const std::string file = Output(output).file();
  if (file == "-") {
    throw UsageError("-o -: to write the picture to standard output, name its format: -o .png");
  }
  // For "-o -.jpg" the message offers "-o .jpg" for standard output and "-o ./-.jpg" for a file
  // with that name.
  if (file.starts_with("-.")) {
    throw UsageError("-o " + output + " would write a file named '" + file +
                     "': for standard output give -o " + output.substr(1) +
                     ", for that file -o ./" + output);
  }
}

// Makes "a.png", "./a.png" and links to one file compare equal: the path is made absolute, then
// the part that exists is resolved. If resolving yields nothing, the name is only normalised
// lexically.
fs::path identity(const std::string& file) {
  std::error_code ignored;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(file, ignored), ignored);
  return resolved.empty() ? fs::path(file).lexically_normal() : resolved;
}

// Two pictures of a batch must not meet in one file, nor replace an input.
void refuse_collisions(const std::vector<PictureJob>& jobs) {
  // emplace keeps the first job for an input given twice, so the messages name that first job.
  std::map<fs::path, const PictureJob*> inputs;
  for (const PictureJob& job : jobs) {
    inputs.emplace(identity(job.input), &job);
  }
  std::map<fs::path, const PictureJob*> outputs;
  for (const PictureJob& job : jobs) {
    const std::string name = Output(job.output).file();
    const fs::path file = identity(name);
    // An output is refused if it lands on any input of the batch, not only its own input.
    if (const auto input = inputs.find(file); input != inputs.end()) {
      throw UsageError(shown(name) + " would replace the input " + shown(input->second->input) +
                       ": give another folder or name pattern");
    }
    // When the file is already present, emplace leaves the map unchanged and returns the earlier
    // job, so the message can name both inputs.
    const auto [earlier, added] = outputs.emplace(file, &job);
    if (!added) {
      throw UsageError(shown(earlier->second->input) + " and " + shown(job.input) +
                       " would both be written to " + shown(name) +
                       ": give a name pattern that keeps them apart");
    }
  }
}

}  // namespace

// The checks run in this order: the dash name, then folders among the inputs, then either the
// single-picture case or the batch rules.
std::vector<PictureJob> plan_jobs(const std::vector<std::string>& inputs,
                                  const std::optional<std::string>& output) {
  if (output) {
    refuse_dash_name(*output);
  }
  for (const std::string& input : inputs) {
    std::error_code error;
    // With an error_code, a missing or unreadable input gives false instead of throwing, and is
    // left for the read to report.
    if (input != "-" && fs::is_directory(input, error)) {
      throw UsageError(shown(input) + " is a folder, not a picture");
    }
  }
  if (inputs.size() <= 1) {
    // No inputs means the embedded picture, which is marked by an empty input.
    const std::string input = inputs.empty() ? std::string() : inputs.front();
    std::vector<PictureJob> jobs{{input, output_for(input, output)}};
    // This check is made only when the name was derived from a folder or pattern; a plain name
    // given for a single picture is used as it is.
    if (output && (is_pattern(*output) || is_folder(*output)) && !input.empty()) {
      refuse_collisions(jobs);  // a folder or pattern is not meant to replace the input
    }
    return jobs;
  }
  // For example, "3 inputs", used at the start of each of the messages below.
  const std::string count = std::to_string(inputs.size()) + " inputs";
  if (!output) {
    throw UsageError(count + " and no -o: each picture would replace " + kDefaultOutput +
                     kManyOutputsHint);
  }
  if (!is_pattern(*output) && !is_folder(*output)) {
    throw UsageError(Output(*output).standard_output()
                         ? count + " cannot all go to standard output" + kManyOutputsHint
                         : count + " and one output file, " + *output + kManyOutputsHint);
  }
  // Folders already refuse "-" in output_for, but a pattern would quietly name it "stdin", so it
  // is refused here for a batch of any output kind.
  if (std::count(inputs.begin(), inputs.end(), "-") > 0) {
    throw UsageError("standard input (-) can only be read alone, not in a batch of " + count);
  }
  std::vector<PictureJob> jobs;
  jobs.reserve(inputs.size());
  for (const std::string& input : inputs) {
    jobs.push_back({input, output_for(input, output)});
  }
  // Collisions are checked only after every name is made, since two inputs in different folders
  // can share a stem.
  refuse_collisions(jobs);
  return jobs;
}

// A single OutputChecks is shared by all jobs, so a folder or format used by many outputs is
// checked once.
void check_outputs(const std::vector<PictureJob>& jobs, const WriteOptions& options) {
  OutputChecks checks(options);
  for (const PictureJob& job : jobs) {
    checks.check(Output(job.output));
  }
}

}  // namespace brelmo::sim
