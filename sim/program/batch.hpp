// Many pictures at once, each toned by this program in a process of its
// own. The filter finds its host by ProgID in a process-wide registry, so a
// process per picture is what keeps one run from ever seeing another's host.
#pragma once

#include <vector>

#include "sim/program/command_line.hpp"
#include "sim/program/outcome.hpp"
#include "sim/program/output_names.hpp"

namespace brelmo::sim {

// Runs up to command_line.jobs pictures at once (default: one per core),
// fewer when the memory their headers call for is not available. A picture
// that fails does not stop the others: one line names it, and a summary
// ends the run. kDone, or kSomeFailed. Throws UsageError or PictureError
// before any picture is read when an output cannot be written.
Outcome tone_batch(const std::vector<PictureJob>& jobs, const CommandLine& command_line);

}  // namespace brelmo::sim
