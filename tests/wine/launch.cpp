#include "launch.hpp"

#include <cstdio>

namespace brelmo::test_host {

namespace {

std::string failed_call(const char* call) {
  const DWORD error = GetLastError();
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof text, nullptr);
  char number[16];
  std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(error));
  return std::string(call) + " failed with Windows error " + number + ": " + text;
}

// One attempt: the program started and waited for, or the failed call.
Finished run_once(const std::string& program, const std::string& error_path, DWORD timeout_ms) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Shared for writing too: under Wine the COM server that the program
  // starts inherits this handle and may still hold it when the next run
  // replaces the file.
  const HANDLE error_file = CreateFileA(error_path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Finished finished;
  if (error_file == INVALID_HANDLE_VALUE) {
    // Not started: the file would hold an earlier run's errors.
    finished.failure = failed_call("CreateFileA");
    return finished;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error_file;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + program + "\"";
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    finished.started = true;
    if (WaitForSingleObject(process.hProcess, timeout_ms) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 255);
    }
    GetExitCodeProcess(process.hProcess, &finished.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    finished.failure = failed_call("CreateProcessA");
  }
  CloseHandle(error_file);
  return finished;
}

}  // namespace

Finished run_with_scenario(const std::string& program, const std::string& scenario_path,
                           const std::string& error_path, DWORD timeout_ms) {
  SetEnvironmentVariableA("BRELMO_TEST_SCENARIO", scenario_path.c_str());
  // A program that never started has done nothing, so starting it again
  // hides no fault of its own; each failed attempt is reported.
  constexpr int kAttempts = 3;
  std::string failures;
  for (int attempt = 1;; ++attempt) {
    Finished finished = run_once(program, error_path, timeout_ms);
    if (finished.started || attempt == kAttempts) {
      finished.failure = failures + finished.failure;
      if (finished.started && !failures.empty()) {
        std::fprintf(stderr, "note: %s started at attempt %d, after: %s\n", program.c_str(),
                     attempt, failures.c_str());
      }
      return finished;
    }
    failures += finished.failure + "; ";
    Sleep(500);
  }
}

double now_us() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

double logged_at(const std::vector<std::string>& log_lines, const std::string& call) {
  for (const std::string& line : log_lines) {
    if (line.starts_with(call)) {
      return std::stod(line.substr(line.rfind('@') + 1));
    }
  }
  return 0;
}

}  // namespace brelmo::test_host
