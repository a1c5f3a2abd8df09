// How a run of brelmo_sim ends, and the exit status each ending gives: the
// one place where statuses are decided.
#pragma once

#include <stdexcept>

namespace brelmo::sim {

enum class Outcome {
  kDone,          // every picture toned and written
  kFilterFailed,  // the filter's run failed (its own error line is on standard error)
  kUnusable,      // the input, the options or the output cannot be used (one line said why)
  kSomeFailed,    // a batch in which at least one picture failed, whatever the reason
};

constexpr int exit_status(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return 0;
    case Outcome::kFilterFailed:
      return 1;
    case Outcome::kUnusable:
    case Outcome::kSomeFailed:
      return 2;
  }
  return 2;
}

// The command line asks for something that cannot be done, told in one
// line for a person (status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brelmo::sim
