// What the user can do about a failure whose cause its number makes clear:
// one sentence, the same on every system, that ends the description shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/filter_error.hpp"

namespace brelmo {

// Empty when the number says nothing the user can act on.
std::string_view what_to_do(std::int32_t number) noexcept;

// The failure as it is presented: the same number, its description (the
// host's own text where there is one) followed by what to do, if known.
FilterError with_what_to_do(const FilterError& failure);

}  // namespace brelmo
