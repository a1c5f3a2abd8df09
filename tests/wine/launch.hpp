// Starts a program the way a host starts the filter, with the test host's
// scenario named in its environment (COM hands the environment on to the
// server it starts), and waits for it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace brelmo::test_host {

struct Finished {
  bool started = false;  // false also when the standard-error file cannot be made
  DWORD status = 0;
  // When not started: the call that failed and the Windows error, in words.
  std::string failure;
};

// Standard error goes to `error_path`; waits at most `timeout_ms`.
Finished run_with_scenario(const std::string& program, const std::string& scenario_path,
                           const std::string& error_path, DWORD timeout_ms = 300000);

// The clock the test host stamps its log lines with ("Vok_Refresh @123"),
// in microseconds, the same in every process.
double now_us();

// The clock of the first log line that starts with `call`, or 0.
double logged_at(const std::vector<std::string>& log_lines, const std::string& call);

}  // namespace brelmo::test_host
