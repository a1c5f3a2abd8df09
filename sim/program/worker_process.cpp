/*
 * Runs one worker as a copy of this program with "--worker" and talks to it over three pipes:
 * pictures go to its standard input, its standard error comes back as text, and its report records
 * arrive on kReportDescriptor. The constructor sends the settings record first. send hands over
 * one picture at a time and remembers it in toning_. take_reports turns records into phase state,
 * a temporary file name, or PictureReport calls to act. reap waits for the process to end, removes
 * an unfinished temporary file and collects the rest of its printed text.
 */
#include "sim/program/worker_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "sim/picture/picture_error.hpp"
#include "sim/program/worker_pipe.hpp"

extern char** environ;

namespace brelmo::sim {

namespace {

// This program's file. Its name where the link gives one that exists: a
// program run under Valgrind then starts itself, not Valgrind's tool, which
// /proc/self/exe names there.
std::string this_program() {
  std::error_code error;
  // If the link cannot be read, or names something that is not a regular file, the link path
  // itself is used.
  const std::filesystem::path named = std::filesystem::read_symlink("/proc/self/exe", error);
  return !error && std::filesystem::is_regular_file(named, error) ? named.string()
                                                                  : "/proc/self/exe";
}

pid_t spawn(int pictures, int errors, int reports) {
  // Resolved once, on the first worker started, and reused for all later workers.
  static const std::string program = this_program();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto the fixed descriptor numbers gives the child copies without close-on-exec, while the
  // pipes' own numbers close at exec. The worker's standard output is sent to /dev/null.
  posix_spawn_file_actions_adddup2(&actions, pictures, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, reports, kReportDescriptor);
  static char name[] = "brelmo_sim";
  static char worker[] = "--worker";
  char* argv[] = {name, worker, nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(failed) below.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw PictureError(std::string("cannot start a worker: ") + std::strerror(failed));
  }
  return pid;
}

}  // namespace

WorkerProcess::WorkerProcess(std::string_view settings) {
  Pipe pictures = make_pipe();
  Pipe reports = make_pipe();
  Pipe errors = make_pipe();
  // Non-blocking, so that take_printed can drain whatever is there and return without waiting.
  fcntl(errors.read.get(), F_SETFL, O_NONBLOCK);
  pid_ = spawn(pictures.read.get(), errors.write.get(), reports.write.get());
  pictures_ = std::move(pictures.write);
  reports_ = std::move(reports.read);
  errors_ = std::move(errors.read);
  // A worker that died cannot take them; the end of its reports tells.
  write_record(pictures_.get(), RecordKind::kSettings, settings);
}

void WorkerProcess::send(const BatchPicture& picture) {
  // The payload is the input name followed by the output name. The progress shown restarts at
  // "Starting", 0 percent, for the new picture.
  write_record(pictures_.get(), RecordKind::kPicture,
               FieldWriter().text(picture.job->input).text(picture.job->output).bytes());
  toning_ = picture;
  phase_ = "Starting";
  percent_ = 0;
}

void WorkerProcess::signal(int number) const { kill(pid_, number); }

void WorkerProcess::take_printed() {
  char buffer[4096];
  for (;;) {
    // The loop stops at end of file, or when the non-blocking read finds nothing (EAGAIN); only
    // EINTR retries.
    const ssize_t got = read(errors_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return;
    }
    printed_.append(buffer, static_cast<std::size_t>(got));
  }
}

// Gives one complete line without its newline. A partial line stays in printed_ until its newline
// comes, and reap adds one so that the last line is released too.
std::optional<std::string> WorkerProcess::printed_line() {
  const std::size_t end = printed_.find('\n');
  if (end == std::string::npos) {
    return std::nullopt;
  }
  std::string line = printed_.substr(0, end);
  printed_.erase(0, end + 1);
  return line;
}

// Does a single read per call and returns false at end of file or on a read error. records_ keeps
// a record split across reads until the rest arrives.
bool WorkerProcess::take_reports(const std::function<void(const PictureReport&)>& act) {
  char buffer[4096];
  const ssize_t got = read(reports_.get(), buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) {
    return true;
  }
  if (got <= 0) {
    return false;
  }
  records_.add({buffer, static_cast<std::size_t>(got)});
  // What it printed before these records is in its pipe by now.
  take_printed();
  try {
    while (const std::optional<Record> record = records_.next()) {
      act_on(*record, act);
    }
  } catch (const std::runtime_error&) {
    signal(SIGKILL);
    return false;
  }
  return true;
}

void WorkerProcess::act_on(const Record& record,
                           const std::function<void(const PictureReport&)>& act) {
  // Records that arrive while no picture is out are dropped.
  if (!toning_) {
    return;
  }
  FieldReader fields(record.payload);
  switch (record.kind) {
    case RecordKind::kPhase:
      phase_ = fields.text();
      // The percent is capped at 100, whatever number the worker sends.
      percent_ = static_cast<int>(std::min<std::uint64_t>(fields.number(), 100));
      break;
    case RecordKind::kTemporary:
      temporary_ = fields.text();
      break;
    case RecordKind::kMessage: {
      PictureReport message;
      message.message = record.payload;
      act(message);
      break;
    }
    case RecordKind::kEnd: {
      const std::uint64_t status = fields.number();
      const auto cause = static_cast<EndCause>(fields.number());
      temporary_.clear();  // renamed or removed by now
      PictureReport end;
      end.kind = PictureReport::Kind::kEnd;
      end.toned = status == 0;
      end.disk_full = cause == EndCause::kDiskFull;
      act(end);
      // Cleared only after act has run, so records that follow the end are ignored until the next
      // send.
      toning_.reset();
      break;
    }
    default:
      throw std::runtime_error("a record a worker does not send");
  }
}

// Retries waitpid on EINTR and returns the raw wait status.
int WorkerProcess::reap() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A name still held here means no end record came for it, so the file is removed.
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
  }
  take_printed();  // all of it now that the worker is gone
  printed_ += '\n';
  return status;
}

}  // namespace brelmo::sim
