// Text from outside (file names above all) made fit for a message line:
// what a terminal would act on or cannot show is written as an escape.
#pragma once

#include <string>
#include <string_view>

namespace brelmo::sim {

// The text on one line: newlines, tabs and other control bytes as C
// escapes ("\n", "\t", "\001"), bytes that are not UTF-8 as "\xNN";
// letters of any script as they are.
std::string shown(std::string_view text);

}  // namespace brelmo::sim
