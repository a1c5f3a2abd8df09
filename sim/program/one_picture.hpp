// One picture's whole job, in steps: the output checked, the picture read,
// the filter run against a host over it, the picture written when the
// filter asks the host to show it.
#pragma once

#include "sim/program/outcome.hpp"
#include "sim/program/output_names.hpp"
#include "sim/program/progress_display.hpp"
#include "sim/program/run_settings.hpp"

namespace brelmo::sim {

// How a picture's job ended, and whether its output's disk was full.
struct PictureEnd {
  Outcome outcome = Outcome::kDone;
  bool disk_full = false;
};

// kDone or kFilterFailed (the filter's error line already on standard
// error). Throws UsageError or PictureError, before anything is written,
// when the input or the output cannot be used. The outputs' folders and
// savers are checked already (check_outputs).
PictureEnd tone_picture(const PictureJob& job, const RunSettings& settings,
                        PhaseProgress& progress);

// tone_picture, with what keeps the job from starting told through
// progress.tell: then kUnusable.
PictureEnd tone_and_report(const PictureJob& job, const RunSettings& settings,
                           PhaseProgress& progress);

}  // namespace brelmo::sim
