// The program's entry: runs the filter once and is the one place that
// catches a failure, presenting its number and description.
#pragma once

namespace brelmo {

// 0 after a normal run, 1 after a failure (already presented).
int filter_main() noexcept;

}  // namespace brelmo
