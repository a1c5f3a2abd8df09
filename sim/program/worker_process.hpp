// One worker of a batch: this program started again (posix_spawn of its
// own file, with --worker), the pipes the batch talks to it through, and
// what it has reported about the picture it is toning. The batch sends it
// records down its standard input and reads its reports (descriptor 3) and
// its standard error, each from a pipe of its own (worker_records.hpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/files/base/descriptor.hpp"
#include "sim/program/output_names.hpp"
#include "sim/program/worker_records.hpp"

namespace brelmo::sim {

// A picture of a batch.
struct BatchPicture {
  const PictureJob* job = nullptr;
  // What toning it takes, weighed from its file just before it may be
  // started.
  std::optional<std::uint64_t> need = std::nullopt;
};

// What a worker reports about its picture that the batch acts on (its
// phases and its temporary file the worker process keeps).
struct PictureReport {
  enum class Kind { kMessage, kEnd };
  Kind kind = Kind::kMessage;
  std::string message;     // kMessage: for the user, without "brelmo_sim: "
  bool toned = false;      // kEnd: its run ended with status 0
  bool disk_full = false;  // kEnd: its output's disk was full
};

class WorkerProcess {
 public:
  // Starts a worker and sends it the batch's settings record. Throws
  // PictureError when it cannot be started (no processes or descriptors
  // left).
  explicit WorkerProcess(std::string_view settings);
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Waits for a picture: none at work, and its input still open.
  bool idle() const { return !toning_ && pictures_.get() >= 0; }
  // The picture it is toning, if any.
  const std::optional<BatchPicture>& toning() const { return toning_; }
  // The phase of its picture and how far it is, as last reported.
  const std::string& phase() const { return phase_; }
  int percent() const { return percent_; }

  // Gives it a picture to tone. A worker that died cannot take it; the end
  // of its reports tells.
  void send(const BatchPicture& picture);
  // No more pictures: the worker ends once its picture is done.
  void close_input() { pictures_.reset(); }
  void signal(int number) const;

  // What to wait on: its reports, and its standard error.
  int reports() const { return reports_.get(); }
  int errors() const { return errors_.get(); }

  // Keeps what it printed on its standard error so far.
  void take_printed();
  // The next whole line it printed, if any.
  std::optional<std::string> printed_line();
  // Takes what it reported, and hands each report about its picture to
  // `act` as it comes (its picture is done after a kEnd). False at the end
  // of its reports, or when it sent what is not a report: it is killed
  // then.
  bool take_reports(const std::function<void(const PictureReport&)>& act);
  // Once its reports ended: waits for it to end, removes the file it was
  // writing (left behind by a worker killed outright), and keeps all it
  // printed, the last line whole. Its wait status.
  int reap();

 private:
  void act_on(const Record& record, const std::function<void(const PictureReport&)>& act);

  pid_t pid_ = -1;
  Descriptor pictures_;  // its standard input
  Descriptor reports_;   // its report channel
  Descriptor errors_;    // its standard error
  RecordReader records_;
  std::string printed_;  // from its standard error, not yet told
  std::optional<BatchPicture> toning_;
  // The file it is writing, as it told before writing: its own to remove,
  // unless it is killed.
  std::string temporary_;
  std::string phase_;
  int percent_ = 0;
};

}  // namespace brelmo::sim
