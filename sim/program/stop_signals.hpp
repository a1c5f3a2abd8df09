// The signals that stop a batch (SIGINT, SIGTERM, SIGHUP), caught into a
// pipe while it runs, so that its loop wakes to them and passes them on to
// its workers before it ends by the same signal.
#pragma once

#include "sim/program/worker_pipe.hpp"

namespace brelmo::sim {

// One at a time: the handler writes to the pipe of the one that lives.
class StopSignals {
 public:
  // Throws PictureError when its pipe cannot be made.
  StopSignals();
  // Their default actions again.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // What to wait on: readable once a signal is caught.
  int descriptor() const { return pipe_.read.get(); }
  // The next signal caught, or 0.
  int caught();

 private:
  Pipe pipe_;
};

}  // namespace brelmo::sim
