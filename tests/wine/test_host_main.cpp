// The test host server: a separate process that COM starts to serve one
// host object, driven by the scenario file named in BRELMO_TEST_SCENARIO
// (COM starts the server with the client's environment). It ends when the
// object is released, after a minute without one, or after an hour with one.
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
  // A server that nobody asks for an object gives up after a minute. One
  // that serves an object waits for its release however long the filter
  // takes (minutes for 100 megapixels), but not for ever after a client
  // that died holding it.
  static UINT_PTR limit = 0;
  constexpr TIMERPROC give_up = [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(4); };
  limit = SetTimer(nullptr, 0, 60000, give_up);
  brelmo::test_host::TestHostFactory factory(
      [] {
        KillTimer(nullptr, limit);
        limit = SetTimer(nullptr, 0, 3600000, give_up);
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
