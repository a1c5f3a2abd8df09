// The worker's side of a batch.
#include "sim/program/batch_worker.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "sim/files/write/temporary_file.hpp"
#include "sim/program/one_picture.hpp"
#include "sim/program/progress_display.hpp"
#include "sim/program/worker_records.hpp"

namespace brelmo::sim {

namespace {

// Sends a record behind whatever was printed to standard error before it,
// so that the batch, which reads that first, gives it to the right picture.
// A batch that went away is no reason to stop the picture.
void send_record(RecordKind kind, const std::string& payload) {
  std::cerr.flush();
  std::fflush(stderr);
  write_record(kReportDescriptor, kind, payload);
}

// Phases to the batch, one record for each change; messages as records.
class ReportedProgress final : public PhaseProgress {
 public:
  void show(const char* phase, double percent) override {
    const int whole = std::clamp(static_cast<int>(percent), 0, 100);
    if (phase == phase_ && whole == percent_) {
      return;
    }
    phase_ = phase;
    percent_ = whole;
    send_record(RecordKind::kPhase,
                FieldWriter().text(phase).number(static_cast<std::uint64_t>(whole)).bytes());
  }

  void tell(const std::string& message) override { send_record(RecordKind::kMessage, message); }

 private:
  const char* phase_ = nullptr;
  int percent_ = -1;
};

// The input of the picture at work.
std::string toning;

// The tests' way to kill a worker where the out-of-memory killer might: a
// worker toning the picture of this name raises SIGKILL once its temporary
// file exists. Only workers read it.
constexpr const char* kKilledWriting = "BRELMO_SIM_TEST_KILLED_WRITING";

void tell_temporary(const std::filesystem::path& path) {
  send_record(RecordKind::kTemporary, FieldWriter().text(path.string()).bytes());
  const char* killed = std::getenv(kKilledWriting);
  if (killed != nullptr && toning == killed) {
    raise(SIGKILL);
  }
}

}  // namespace

Outcome serve_batch() {
  std::signal(SIGPIPE, SIG_IGN);
  const std::optional<Record> settings_record = read_record(STDIN_FILENO);
  if (!settings_record) {
    return Outcome::kDone;
  }
  if (settings_record->kind != RecordKind::kSettings) {
    throw std::runtime_error("--worker is for the batch's own use");
  }
  const RunSettings settings = decode_settings(settings_record->payload);
  tell_temporary_files(tell_temporary);
  while (const std::optional<Record> record = read_record(STDIN_FILENO)) {
    if (record->kind != RecordKind::kPicture) {
      throw std::runtime_error("--worker is for the batch's own use");
    }
    FieldReader fields(record->payload);
    PictureJob job;
    job.input = fields.text();
    job.output = fields.text();
    toning = job.input;
    ReportedProgress progress;
    const PictureEnd end = tone_and_report(job, settings, progress);
    send_record(RecordKind::kEnd, FieldWriter()
                                      .number(static_cast<std::uint64_t>(exit_status(end.outcome)))
                                      .number(static_cast<std::uint64_t>(
                                          end.disk_full ? EndCause::kDiskFull : EndCause::kOther))
                                      .bytes());
  }
  return Outcome::kDone;
}

}  // namespace brelmo::sim
