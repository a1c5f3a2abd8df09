// How reading or writing a picture file tells how far it is.
#pragma once

#include <functional>

namespace brelmo::sim {

// Percent done of reading or writing, 0 to 100.
using Progress = std::function<void(int percent)>;

}  // namespace brelmo::sim
