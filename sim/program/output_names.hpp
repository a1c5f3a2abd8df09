// Which file each input is written to: one output name, a folder
// ("out/": the input's own name) or a name pattern ("out/%s-toned.jpg",
// %s the input's name without its extension), and standard output named
// by an extension alone (".jpg", ".png[compression=9]").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/files/base/write_options.hpp"
#include "sim/files/write/output.hpp"

namespace brelmo::sim {

struct PictureJob {
  std::string input;   // empty: the embedded picture; "-": standard input
  std::string output;  // as the writer takes it, saver options included
};

// Throws UsageError, before anything is read, when the inputs cannot each
// get an output of their own: several inputs with one output file name or
// none, two inputs with the same output, an output that would replace an
// input, standard input or output in a batch, "-o -.jpg", an input that is
// a folder, and a name pattern whose %s would lead out of its folder (an
// input named "..jpg" or "...jpg").
std::vector<PictureJob> plan_jobs(const std::vector<std::string>& inputs,
                                  const std::optional<std::string>& output);

// Fails, before anything is read, unless each output can be written: the
// check of Output, each folder and each format once, however many outputs
// share them; nothing is made on disk.
void check_outputs(const std::vector<PictureJob>& jobs, const WriteOptions& options);

}  // namespace brelmo::sim
