/*
 * Writes one line to standard error that gives the error number and the description.
 */
#include <cstdio>

#include "run/present_failure.hpp"

namespace brelmo {

void present_failure(const FilterError& failure) noexcept {
  std::fprintf(stderr, "Brelmo_pf: error %s: %s\n", error_number_text(failure.number()).c_str(),
               failure.description().c_str());
}

}  // namespace brelmo
