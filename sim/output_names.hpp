// Which file each input is written to: one output name, a folder
// ("out/": the input's own name) or a name pattern ("out/%s-toned.jpg",
// %s the input's name without its extension), and standard output named
// by an extension alone (".jpg", ".png[compression=9]").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brelmo::sim {

struct PictureJob {
  std::string input;   // empty: the embedded picture; "-": standard input
  std::string output;  // as the writer takes it, saver options included
};

// Throws UsageError, before anything is read, when the inputs cannot each
// get an output of their own: several inputs with one output file name or
// none, two inputs with the same output, an output that would replace an
// input, standard input or output in a batch, and "-o -.jpg".
std::vector<PictureJob> plan_jobs(const std::vector<std::string>& inputs,
                                  const std::optional<std::string>& output);

// Whether the output name is only an extension: the picture goes to
// standard output in that format.
bool is_standard_output(const std::string& output);

}  // namespace brelmo::sim
