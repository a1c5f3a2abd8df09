// A batch's worker: this program, started by the batch, toning the
// pictures it is sent one after the other. Each picture's run registers the
// host class for itself and removes it before the next starts, so no run
// sees another's host; the process is started once, not once per picture.
//
// It reads its settings and pictures as records on standard input and
// reports on descriptor 3 (see worker_records.hpp); its standard error
// carries only what others print there (the filter's error line, a
// library's complaint), which the batch shows as the picture's.
#pragma once

#include "sim/program/outcome.hpp"

namespace brelmo::sim {

// Tones what standard input sends until it ends; kDone. Throws
// std::runtime_error when what it is sent is not records from a batch.
Outcome serve_batch();

}  // namespace brelmo::sim
