// How a failure reaches the user: a message box on Windows, one line on
// standard error elsewhere.
#pragma once

#include "host/filter_error.hpp"

namespace brelmo {

void present_failure(const FilterError& failure) noexcept;

}  // namespace brelmo
