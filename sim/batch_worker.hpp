// A batch's worker: this program, started by the batch, toning the
// pictures it is sent one after the other. Each picture's run registers the
// host class for itself and removes it before the next starts, so no run
// sees another's host; the process is started once, not once per picture.
//
// What passes between them: the batch writes "INPUT\0OUTPUT\0" to the
// worker's standard input for each picture, and closes it when there are no
// more. The worker writes to its standard error the picture's messages, one
// per line, and lines that begin with kReportMark: "PHASE PERCENT" as the
// picture goes, and "end STATUS" when it is done.
#pragma once

#include "sim/command_line.hpp"
#include "sim/outcome.hpp"

namespace brelmo::sim {

inline constexpr char kReportMark = '\x01';

// Tones what standard input sends until it ends; kDone.
Outcome serve_batch(const CommandLine& command_line);

}  // namespace brelmo::sim
