// Output names that mean standard output: an extension alone (".jpg",
// ".png[compression=9]"). The one rule for it, which the writer and the
// program's planning of outputs both follow.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>

namespace brelmo::sim {

// The file name without the saver's bracketed options.
inline std::string_view file_part(std::string_view output) {
  const std::size_t bracket = output.rfind('[');
  return output.ends_with(']') && bracket != std::string_view::npos ? output.substr(0, bracket)
                                                                    : output;
}

// Whether the output name is only an extension (letters and digits after
// the dot), saver options aside: the picture goes to standard output in that
// format.
inline bool is_standard_output(std::string_view output) {
  const std::string_view file = file_part(output);
  return file.size() > 1 && file[0] == '.' &&
         std::all_of(file.begin() + 1, file.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace brelmo::sim
