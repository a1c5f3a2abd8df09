// One picture's whole job, in steps: the output checked, the picture read,
// the filter run against a host over it, the picture written when the
// filter asks the host to show it.
#pragma once

#include "sim/command_line.hpp"
#include "sim/outcome.hpp"
#include "sim/output_names.hpp"
#include "sim/progress_display.hpp"

namespace brelmo::sim {

// kDone or kFilterFailed (the filter's error line already on standard
// error). Throws UsageError or PictureError, before anything is written,
// when the input, the output or the options cannot be used.
Outcome tone_picture(const PictureJob& job, const CommandLine& command_line,
                     PhaseProgress& progress);

// tone_picture, with what keeps the job from starting told in one line on
// standard error: then kUnusable.
Outcome tone_and_report(const PictureJob& job, const CommandLine& command_line,
                        PhaseProgress& progress);

}  // namespace brelmo::sim
