// Which picture of a batch starts next, and in which worker: as many at
// once as there are slots, while what the pictures at work need leaves room
// in the memory available when the batch began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "sim/files/base/read_limits.hpp"
#include "sim/program/batch_display.hpp"
#include "sim/program/command_line.hpp"
#include "sim/program/output_names.hpp"
#include "sim/program/worker_process.hpp"

namespace brelmo::sim {

class BatchSchedule {
 public:
  // Slots: command_line.jobs, or one per core this process may run on; no
  // more than there are pictures.
  BatchSchedule(const std::vector<PictureJob>& jobs, const CommandLine& command_line);

  // Whether pictures wait to be started.
  bool waiting() const { return !waiting_.empty(); }

  // Gives waiting pictures to idle workers, starting workers up to the
  // number of slots, while the memory the busy ones need leaves room. A
  // picture is weighed only when it may be next (next_to_start). A worker
  // that cannot be started fails the picture meant for it, told on
  // `display`.
  void hand_out(std::list<WorkerProcess>& workers, BatchDisplay& display);

  // The pictures not started, in the order given; none waits after.
  std::list<BatchPicture> give_up() { return std::exchange(waiting_, {}); }

 private:
  std::string settings_;  // the workers' settings record
  std::size_t slots_;
  std::uint64_t budget_;
  ReadLimits limits_;
  std::list<BatchPicture> waiting_;
};

}  // namespace brelmo::sim
