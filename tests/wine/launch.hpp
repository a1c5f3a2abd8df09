// Starts a program the way a host starts the filter, with the test host's
// scenario named in its environment (COM hands the environment on to the
// server it starts), and waits for it.
#pragma once

#include <windows.h>

#include <string>

namespace brelmo::test_host {

struct Finished {
  bool started = false;  // false also when the standard-error file cannot be made
  DWORD status = 0;
};

// Standard error goes to `error_path`; waits at most `timeout_ms`.
Finished run_with_scenario(const std::string& program, const std::string& scenario_path,
                           const std::string& error_path, DWORD timeout_ms = 300000);

}  // namespace brelmo::test_host
