// The whole job, once: connect to the host, read the picture, tone every
// pixel in place (mixing through the alpha weight when the host's alpha-bits
// value is 0), report progress, hand the planes back and ask for a refresh.
#pragma once

#include "pixel/kernels.hpp"

namespace brelmo {

// `kernels` do the pixel work, row by row. Raises FilterError on the first
// failure; by then the host object has been released and the planes freed.
void run_filter(const RowKernels& kernels);

}  // namespace brelmo
