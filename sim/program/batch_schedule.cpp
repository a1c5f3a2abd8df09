/*
 * Decides which waiting picture starts next and in which worker. The constructor fixes the number
 * of slots and the memory budget once, then queues a pointer to each job in the order given, so
 * the caller's jobs vector must outlive the schedule. Each pass of hand_out sums the needs of the
 * workers that are toning and asks next_to_start which waiting picture fits beside them. It sends
 * that picture to an idle worker, or to a new worker while slots remain. A picture's need is
 * weighed only when asked for, then kept on the picture.
 */
#include "sim/program/batch_schedule.hpp"

#include <sched.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "sim/files/base/memory_model.hpp"
#include "sim/files/read/input_need.hpp"
#include "sim/picture/picture_error.hpp"
#include "sim/program/next_to_start.hpp"
#include "sim/program/run_settings.hpp"

namespace brelmo::sim {

namespace {

// Counts the CPUs in this process's affinity mask, never less than 1, and returns 1 when the mask
// cannot be read.
unsigned cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return 1;
}

WorkerProcess* idle_worker(std::list<WorkerProcess>& workers) {
  for (WorkerProcess& worker : workers) {
    if (worker.idle()) {
      return &worker;
    }
  }
  return nullptr;
}

}  // namespace

// For example, --jobs 8 with 3 pictures gives 3 slots, and no --jobs on 16 usable cores with 40
// pictures gives 16.
BatchSchedule::BatchSchedule(const std::vector<PictureJob>& jobs, const CommandLine& command_line)
    : settings_(encode_settings(command_line.settings)),
      slots_(
          std::min<std::size_t>(command_line.jobs != 0 ? command_line.jobs : cores(), jobs.size())),
      budget_(memory_available()),
      limits_(command_line.settings.limits) {
  for (const PictureJob& job : jobs) {
    waiting_.push_back({&job});
  }
}

void BatchSchedule::hand_out(std::list<WorkerProcess>& workers, BatchDisplay& display) {
  while (!waiting_.empty()) {
    // Recounted on every pass because each send changes which workers are toning; a toning picture
    // never weighed counts as 0.
    std::uint64_t in_use = 0;
    bool any_busy = false;
    for (const WorkerProcess& worker : workers) {
      if (worker.toning()) {
        in_use += worker.toning()->need.value_or(0);
        any_busy = true;
      }
    }
    // Asked in order: one step along the list a picture.
    auto cursor = waiting_.begin();
    std::size_t cursor_place = 0;
    const auto need_of = [&](std::size_t place) {
      // Walks on from the place asked before rather than from the start, which relies on places
      // being asked in increasing order.
      cursor = std::next(cursor, static_cast<std::ptrdiff_t>(place - cursor_place));
      cursor_place = place;
      BatchPicture& picture = *cursor;
      if (!picture.need) {
        picture.need = memory_need(picture.job->input, limits_);
      }
      return *picture.need;
    };
    const std::optional<std::size_t> chosen =
        next_to_start(waiting_.size(), need_of, in_use, any_busy, budget_);
    // Nothing fits beside the busy workers, so the remaining pictures wait for a later call.
    if (!chosen) {
      return;
    }
    // Counted from the start, because when the first picture is chosen the cursor may already
    // stand past it.
    auto next = std::next(waiting_.begin(), static_cast<std::ptrdiff_t>(*chosen));
    WorkerProcess* idle = idle_worker(workers);
    if (idle == nullptr) {
      if (workers.size() >= slots_) {
        return;
      }
      // A worker that fails to start fails only this picture; the loop goes on with the rest.
      try {
        idle = &workers.emplace_back(settings_);
      } catch (const PictureError& failure) {
        display.tell_about(failure.what(), next->job->input);
        display.done(false);
        waiting_.erase(next);
        continue;
      }
    }
    idle->send(*next);
    waiting_.erase(next);
  }
}

}  // namespace brelmo::sim
