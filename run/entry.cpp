/*
 * Runs the filter once with the fastest kernels and turns every failure into a presented message
 * and the result 1.
 */
#include "run/entry.hpp"

#include <exception>
#include <new>
#include <string>

#include "pixel/kernels.hpp"
#include "run/present_failure.hpp"
#include "run/run_filter.hpp"
#include "run/what_to_do.hpp"

namespace brelmo {

int filter_main() noexcept {
  try {
    try {
      run_filter(fastest_kernels());
      return 0;
    } catch (const FilterError& failure) {
      // When the failure's number is known, advice is appended to the description. A bad_alloc
      // thrown while presenting is taken by the outer catch.
      present_failure(with_what_to_do(failure));
    } catch (const std::bad_alloc&) {
      present_failure(with_what_to_do(
          FilterError(error_number::kOutOfMemory, "Not enough memory for the picture")));
    } catch (const std::exception& failure) {
      // The exception's own text is shown, with no advice.
      present_failure(FilterError(error_number::kUnexpected, failure.what()));
    }
  } catch (...) {
    // Building the presentation itself ran out of memory: end quietly.
  }
  return 1;
}

}  // namespace brelmo
