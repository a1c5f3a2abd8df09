// What the COM runtime itself does with a call that the host's own message
// filter turns down, seen from a caller with a counting message filter.
// Windows asks the caller's filter whether to make the call again
// (RetryRejectedCall); Wine 8 does not implement the server's "retry later"
// (it lets the call in, with a "retry call later not implemented" FIXME)
// and fails an outright refusal without asking the caller. So under Wine
// the filter's wait for a busy host is never exercised: its policy is
// tested as a unit (tests/busy_host_test.cpp).
#include <windows.h>
#include <gtest/gtest.h>
#include <objidl.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "test_host_object.hpp"

namespace brelmo::wine_testing {
namespace {

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Asks COM to make a turned-down call again after 100 ms, or gives up on a
// refusal, and counts how often it was asked.
class CountingFilter final : public IMessageFilter {
 public:
  std::vector<DWORD> asked;  // the kind of each rejection

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, INTERFACEINFO*) override {
    return SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD rejection) override {
    asked.push_back(rejection);
    return rejection == SERVERCALL_RETRYLATER ? 100 : static_cast<DWORD>(-1);
  }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }
};

TEST(RejectedCall, WhatTheRuntimeDoesWithACallTheHostTurnsDown) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  CountingFilter caller;
  ASSERT_EQ(CoRegisterMessageFilter(&caller, nullptr), S_OK);
  struct Case {
    const char* busy;
    HRESULT outcome;
    DWORD rejection;
  };
  for (const Case& c : {Case{"busy 1\n", S_OK, SERVERCALL_RETRYLATER},
                        Case{"busy 1 outright\n", RPC_E_CALL_REJECTED, SERVERCALL_REJECTED}}) {
    SCOPED_TRACE(c.busy);
    std::string log_path;
    const std::string scenario = write_scenario(c.busy, log_path);
    SetEnvironmentVariableA("BRELMO_TEST_SCENARIO", scenario.c_str());
    caller.asked.clear();
    {
      Microsoft::WRL::ComPtr<IDispatch> host;
      HRESULT created = E_FAIL;
      again_while_the_server_did_not_start([&] {
        created = CoCreateInstance(test_host::kTestHostClass, nullptr, CLSCTX_LOCAL_SERVER,
                                   IID_IDispatch, &host);
        return created == REGDB_E_CLASSNOTREG;
      });
      ASSERT_EQ(created, S_OK);
      wchar_t name[] = L"Vok_BufferHeight";
      LPOLESTR names[] = {name};
      DISPID id = DISPID_UNKNOWN;
      EXPECT_EQ(host->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), c.outcome);
    }
    const std::vector<std::string> calls = read_lines(log_path);
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.front().starts_with("busy: ")) << calls.front();
    if (under_wine()) {
      EXPECT_TRUE(caller.asked.empty())
          << "this Wine asks the caller's filter: see docs/host-protocol.md";
    } else {
      EXPECT_EQ(caller.asked, std::vector<DWORD>{c.rejection});
    }
  }
  EXPECT_EQ(CoRegisterMessageFilter(nullptr, nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace brelmo::wine_testing
