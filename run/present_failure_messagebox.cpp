/*
 * Presents a failure on Windows. If a standard error handle is attached, one line goes there; then
 * a task-modal message box shows the description and the error number.
 */
#include <windows.h>

#include <string>

#include "run/present_failure.hpp"
#include "text/utf16.hpp"

namespace brelmo {

void present_failure(const FilterError& failure) noexcept {
  try {
    const std::string number = error_number_text(failure.number());
    // Started from a console or a script, standard error is there too.
    const HANDLE error_output = GetStdHandle(STD_ERROR_HANDLE);
    // With no attached handle, GetStdHandle gives null, and on error it gives
    // INVALID_HANDLE_VALUE; either way the line is skipped.
    if (error_output != nullptr && error_output != INVALID_HANDLE_VALUE) {
      const std::string line = "Brelmo_pf: error " + number + ": " + failure.description() + "\n";
      DWORD written = 0;
      WriteFile(error_output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    const std::wstring message =
        text::to_utf16(failure.description() + "\n\nError number " + number);
    MessageBoxW(nullptr, message.c_str(), L"Brelmo_pf",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
  } catch (...) {
    // Building either text can throw, so this fallback box uses only literals.
    MessageBoxW(nullptr, L"The filter failed.", L"Brelmo_pf", MB_OK | MB_ICONERROR);
  }
}

}  // namespace brelmo
