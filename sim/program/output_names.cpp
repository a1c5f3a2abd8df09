// Output names for the inputs, checked before anything is read.
#include "sim/program/output_names.hpp"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "sim/files/write/picture_writer.hpp"
#include "sim/files/write/saver_options.hpp"
#include "sim/picture/picture_error.hpp"
#include "sim/program/outcome.hpp"
#include "sim/program/shown_text.hpp"

namespace brelmo::sim {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultOutput = "toned.png";
constexpr const char* kManyOutputsHint =
    ": give a folder (-o out/) or a name pattern (-o 'out/%s-toned.jpg')";

bool is_pattern(const std::string& output) { return output.find("%s") != std::string::npos; }
bool is_folder(const std::string& output) { return output.ends_with('/'); }

std::string output_for(const std::string& input, const std::optional<std::string>& output) {
  if (!output) {
    return kDefaultOutput;
  }
  if (is_pattern(*output)) {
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
    return *output +
           (input.empty() ? std::string(kDefaultOutput) : fs::path(input).filename().string());
  }
  return *output;
}

// "-o -.jpg" is a valid file name, but almost always meant standard output.
void refuse_dash_name(const std::string& output) {
  const std::string file(file_part(output));
  if (file == "-") {
    throw UsageError("-o -: to write the picture to standard output, name its format: -o .png");
  }
  if (file.starts_with("-.")) {
    throw UsageError("-o " + output + " would write a file named '" + file +
                     "': for standard output give -o " + output.substr(1) +
                     ", for that file -o ./" + output);
  }
}

// Whether files can be made in a folder that access() lets this process
// write: not on a read-only mount, nor in the kernel's own file systems,
// which refuse new files even to root.
bool takes_files(const fs::path& folder) {
  struct statfs system {};
  if (statfs(folder.c_str(), &system) != 0) {
    return true;  // the write will say why
  }
  return (system.f_flags & ST_RDONLY) == 0 && system.f_type != SYSFS_MAGIC &&
         system.f_type != PROC_SUPER_MAGIC && system.f_type != CGROUP2_SUPER_MAGIC;
}

fs::path identity(const std::string& file) {
  std::error_code ignored;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(file, ignored), ignored);
  return resolved.empty() ? fs::path(file).lexically_normal() : resolved;
}

// Two pictures of a batch must not meet in one file, nor replace an input.
void refuse_collisions(const std::vector<PictureJob>& jobs) {
  std::map<fs::path, const PictureJob*> inputs;
  for (const PictureJob& job : jobs) {
    inputs.emplace(identity(job.input), &job);
  }
  std::map<fs::path, const PictureJob*> outputs;
  for (const PictureJob& job : jobs) {
    const std::string name(file_part(job.output));
    const fs::path file = identity(name);
    if (const auto input = inputs.find(file); input != inputs.end()) {
      throw UsageError(shown(name) + " would replace the input " + shown(input->second->input) +
                       ": give another folder or name pattern");
    }
    const auto [earlier, added] = outputs.emplace(file, &job);
    if (!added) {
      throw UsageError(shown(earlier->second->input) + " and " + shown(job.input) +
                       " would both be written to " + shown(name) +
                       ": give a name pattern that keeps them apart");
    }
  }
}

}  // namespace

std::vector<PictureJob> plan_jobs(const std::vector<std::string>& inputs,
                                  const std::optional<std::string>& output) {
  if (output) {
    refuse_dash_name(*output);
  }
  for (const std::string& input : inputs) {
    std::error_code error;
    if (input != "-" && fs::is_directory(input, error)) {
      throw UsageError(shown(input) + " is a folder, not a picture");
    }
  }
  if (inputs.size() <= 1) {
    const std::string input = inputs.empty() ? std::string() : inputs.front();
    std::vector<PictureJob> jobs{{input, output_for(input, output)}};
    if (output && (is_pattern(*output) || is_folder(*output)) && !input.empty()) {
      refuse_collisions(jobs);  // a folder or pattern is not meant to replace the input
    }
    return jobs;
  }
  const std::string count = std::to_string(inputs.size()) + " inputs";
  if (!output) {
    throw UsageError(count + " and no -o: each picture would replace " + kDefaultOutput +
                     kManyOutputsHint);
  }
  if (!is_pattern(*output) && !is_folder(*output)) {
    throw UsageError(is_standard_output(*output)
                         ? count + " cannot all go to standard output" + kManyOutputsHint
                         : count + " and one output file, " + *output + kManyOutputsHint);
  }
  if (std::count(inputs.begin(), inputs.end(), "-") > 0) {
    throw UsageError("standard input (-) can only be read alone, not in a batch of " + count);
  }
  std::vector<PictureJob> jobs;
  jobs.reserve(inputs.size());
  for (const std::string& input : inputs) {
    jobs.push_back({input, output_for(input, output)});
  }
  refuse_collisions(jobs);
  return jobs;
}

void check_outputs(const std::vector<PictureJob>& jobs, const WriteOptions& options) {
  std::set<fs::path> folders;
  std::set<std::string> formats;
  for (const PictureJob& job : jobs) {
    const std::string file(file_part(job.output));
    const std::string saver_options = job.output.substr(file.size());
    if (is_standard_output(job.output)) {
      if (formats.insert(job.output).second) {
        check_options(find_saver(file, true, "standard output"), saver_options, options,
                      "standard output");
      }
      continue;
    }
    const std::string name = shown(file);
    fs::path target = file;
    std::error_code error;
    if (fs::is_symlink(target, error)) {
      // The writer writes the file the link points to, in its folder.
      target = fs::canonical(target, error);
      if (error) {
        throw PictureError("cannot write " + name + ": it is a link to nothing");
      }
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (folders.insert(folder).second) {
      if (!fs::is_directory(folder, error)) {
        throw PictureError("cannot write " + name + ": the folder " + shown(folder.string()) +
                           " does not exist");
      }
      if (access(folder.c_str(), W_OK | X_OK) != 0 || !takes_files(folder)) {
        throw PictureError("cannot write " + name + ": the folder " + shown(folder.string()) +
                           " is not writable");
      }
    }
    if (fs::is_directory(target, error)) {
      throw PictureError("cannot write " + name + ": it is a folder");
    }
    std::string format = target.extension().string();
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (formats.insert(format + saver_options).second) {
      check_options(find_saver(file, false, name), saver_options, options, name);
    }
  }
}

}  // namespace brelmo::sim
