// The test host server: a separate process that COM starts to serve one
// host object, driven by the scenario file named in BRELMO_TEST_SCENARIO
// (COM starts the server with the client's environment). It ends when the
// object is released, or after a minute without one.
//
//   test_host /regserver   registers the class, served by this program
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "scenario.hpp"
#include "test_host_object.hpp"

using brelmo::test_host::Scenario;

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "/regserver") == 0) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const HRESULT result = brelmo::test_host::register_test_host(path);
    std::printf("registration: 0x%08lX\n", static_cast<unsigned long>(result));
    return SUCCEEDED(result) ? 0 : 1;
  }

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return 2;
  }
  const DWORD thread = GetCurrentThreadId();
  // A server that nobody asks for an object gives up after a minute; once
  // it serves one, it runs as long as the object lives, however long the
  // filter takes.
  static UINT_PTR unclaimed = 0;
  unclaimed = SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(4); });
  brelmo::test_host::TestHostFactory factory(
      [] {
        KillTimer(nullptr, unclaimed);
        const char* path = std::getenv("BRELMO_TEST_SCENARIO");
        return path != nullptr ? brelmo::test_host::read_scenario(path) : Scenario{};
      },
      [thread] { PostThreadMessageW(thread, WM_QUIT, 0, 0); });
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(brelmo::test_host::kTestHostClass, &factory, CLSCTX_LOCAL_SERVER,
                                   REGCLS_SINGLEUSE, &cookie))) {
    CoUninitialize();
    return 3;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
