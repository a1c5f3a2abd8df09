// Starts Brelmo_pf.exe where it cannot reach a host, finds the message box
// it shows (a real window, under Xvfb), reads its caption and text, presses
// OK and checks the exit status. Prints what it read; ends with 0 only if
// the box showed the failure's description, what to do and the number.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string narrow(const wchar_t* text) {
  std::string result;
  for (; *text != 0; ++text) {
    result += static_cast<char>(*text < 128 ? *text : '?');
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: message_box_probe PROGRAM\n");
    return 2;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string command = std::string("\"") + argv[1] + "\"";
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 1;
  }

  HWND box = nullptr;
  for (int wait = 0; wait < 300 && box == nullptr; ++wait) {
    box = FindWindowW(L"#32770", L"Brelmo_pf");  // the dialog class of a message box
    if (box == nullptr) {
      if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) {
        break;
      }
    }
  }
  int result = 0;
  if (box == nullptr) {
    std::fprintf(stderr, "no message box titled Brelmo_pf appeared\n");
    result = 1;
  } else {
    wchar_t caption[256] = {};
    wchar_t text[1024] = {};
    GetWindowTextW(box, caption, 256);
    GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the message box's text control
    std::printf("caption: %s\ntext: %s\n", narrow(caption).c_str(), narrow(text).c_str());
    const std::string shown = narrow(text);
    if (shown.find("Class not registered") == std::string::npos ||
        shown.find("Error number 0x800401F3") == std::string::npos) {
      std::fprintf(stderr, "the text does not give the failure's description and number\n");
      result = 1;
    }
    // Started on its own, the program says where it must be started from.
    if (shown.find(". Start Brelmo_pf from the picture program, with a picture open.") ==
        std::string::npos) {
      std::fprintf(stderr, "the text does not say what to do\n");
      result = 1;
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 255);
    std::fprintf(stderr, "Brelmo_pf.exe did not end after OK\n");
    result = 1;
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("exit status: %lu\n", static_cast<unsigned long>(status));
  if (status != 1) {
    result = 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}
