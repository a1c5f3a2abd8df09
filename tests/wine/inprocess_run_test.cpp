// The whole run with the real COM link against the test host living in this
// process: calls are direct, so a swapped array really changes the
// pointer and a deferred EXCEPINFO reaches the link unfilled.
#include <windows.h>
#include <gtest/gtest.h>
#include <objidl.h>
#include <wrl/client.h>

#include "allocation_spy.hpp"
#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "run/run_filter.hpp"
#include "support.hpp"
#include "test_host_object.hpp"

namespace brelmo::wine_testing {
namespace {

// The thread's message filter, for a look at it: which it is now.
Microsoft::WRL::ComPtr<IMessageFilter> current_filter() {
  Microsoft::WRL::ComPtr<IMessageFilter> current;
  CoRegisterMessageFilter(nullptr, &current);
  CoRegisterMessageFilter(current.Get(), nullptr);  // put back
  return current;
}

class InProcessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The ProgID names the test host's class (registered by the test set-up);
    // the class object registered here serves it in this process.
    ASSERT_EQ(CoRegisterClassObject(test_host::kTestHostClass, &factory_, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    CoUninitialize();
  }

  // Runs the filter; the failure's number, or 0.
  std::int32_t run(const std::string& body) {
    scenario_text_ = "log " + (log_path = temp_path("calls.log")) + "\n" + body;
    try {
      run_filter(fastest_kernels());
      return 0;
    } catch (const FilterError& failure) {
      description = failure.description();
      return failure.number();
    }
  }

  std::vector<std::string> calls() const { return read_lines(log_path); }

  std::string log_path;
  std::string description;
  // The thread's message filter when the last host object was released.
  Microsoft::WRL::ComPtr<IMessageFilter> filter_at_release;

 private:
  std::string scenario_text_;
  test_host::TestHostFactory factory_{[this] { return test_host::parse_scenario(scenario_text_); },
                                      [this] { filter_at_release = current_filter(); }};
  DWORD cookie_ = 0;
};

TEST_F(InProcessRun, TonesAndMixesEverySample) {
  for (const bool mixing : {false, true}) {
    ASSERT_EQ(run(std::string("picture random 37 45 9\n") +
                  (mixing ? "answer Vok_GetAlphabits R8 0\n" : "")),
              0)
        << description;
    expect_stored(log_path, toned(test_host::random_picture(37, 45, 9), mixing));
    EXPECT_EQ(last_line(calls()), "released");
  }
}

TEST_F(InProcessRun, ReadsWorkAsPropertiesAndAsMethods) {
  for (const char* style : {"reads property\n", "reads method\n"}) {
    EXPECT_EQ(run(style), 0) << style << description;
  }
}

TEST_F(InProcessRun, AnArraySwappedInOnAStoreIsTheOneFreed) {
  // The host destroys the filter's array (so it must be unlocked) and puts
  // a 2x2 one in its place, which the filter must free, once: every array
  // made in the run must be gone after it, none freed twice.
  AllocationSpy spy;
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  const std::int32_t outcome = run("swap 2 2\n");
  const long left = spy.live();
  const int freed_twice = spy.freed_twice();
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
  ASSERT_EQ(outcome, 0) << description;
  EXPECT_EQ(left, 0) << "allocations of the run left behind";
  EXPECT_EQ(freed_twice, 0) << "allocations of the run freed twice";
  for (const std::string& line : calls()) {
    EXPECT_FALSE(line.starts_with("cannot destroy")) << line;
  }
}

TEST(AllocationSpy, SeesASecondFreeButNotAnAddressHandedOutAgain) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  AllocationSpy spy;
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  void* memory = CoTaskMemAlloc(24);
  EXPECT_EQ(spy.live(), 1);
  CoTaskMemFree(memory);
  EXPECT_EQ(spy.live(), 0);
  // What the allocator tells the spy when the same pointer is freed again
  // (not done for real: the heap would be damaged).
  spy.PreFree(memory, TRUE);
  EXPECT_EQ(spy.freed_twice(), 1);
  // An address handed out again may be freed again.
  spy.PreAlloc(24);
  spy.PostAlloc(memory);
  spy.PreFree(memory, TRUE);
  EXPECT_EQ(spy.freed_twice(), 1);
  EXPECT_EQ(spy.live(), 0);
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
  CoUninitialize();
}

TEST_F(InProcessRun, HostValuesOfEveryKind) {
  struct Case {
    const char* answer;
    std::int32_t number;
  };
  const Case cases[] = {
      {"answer Vok_BufferHeight I2 4", 0},
      {"answer Vok_BufferHeight UI8 4", 0},
      {"answer Vok_BufferHeight CY 3.5", 0},
      {"answer Vok_BufferHeight DECIMAL 2.5", 0},
      {"answer Vok_BufferHeight BSTR 4", 0},
      {"answer Vok_BufferHeight BOOL false", 0},
      {"answer Vok_BufferHeight EMPTY", 0},
      {"answer Vok_BufferHeight NULL", error_number::kTypeMismatch},
      {"answer Vok_BufferHeight BSTR four", error_number::kTypeMismatch},
      {"answer Vok_BufferHeight DISPATCH", error_number::kTypeMismatch},
      {"answer Vok_BufferHeight DATE 4", error_number::kTypeMismatch},
      {"answer Vok_BufferHeight R8 -2147483648", error_number::kOverflow},
      {"answer Vok_BufferWidth R8 1e300", error_number::kOverflow},
      {"answer Vok_GetAlphabits BSTR zero", error_number::kTypeMismatch},
      {"answer Vok_GetAlphabits NULL", 0},
      {"answer Vok_GetAlphabits ERROR 0", error_number::kTypeMismatch},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string(c.answer) + "\n"), c.number) << c.answer << ": " << description;
  }
}

// Every string of the host's EXCEPINFO is freed, once, whichever way the
// host filled it in.
TEST_F(InProcessRun, TheHostsOwnErrorIsReported) {
  AllocationSpy spy;
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  EXPECT_EQ(run("refuse Vok_GetGBuffer 0x80040777 The picture is busy\n"),
            static_cast<std::int32_t>(0x80040777U));
  EXPECT_EQ(description, "The picture is busy");

  EXPECT_EQ(run("refuse Vok_Refresh 0x80040778 deferred\n"),
            static_cast<std::int32_t>(0x80040201U));
  EXPECT_EQ(description, "Filled in later by the test host");

  // Only wCode, as Basic hosts raise errors: the number is 0x800A0000 + wCode.
  EXPECT_EQ(run("refuse Vok_GetAlphabits wcode 1004 Raised with a code\n"),
            static_cast<std::int32_t>(0x800A03ECU));
  EXPECT_EQ(description, "Raised with a code");

  // No description from the host, none from the system: our own, naming the member.
  EXPECT_EQ(run("refuse Vok_SetProgress 0x80041234\n"), static_cast<std::int32_t>(0x80041234U));
  EXPECT_NE(description.find("Vok_SetProgress"), std::string::npos) << description;

  EXPECT_EQ(run("missing Vok_GetAlphabits\n"), static_cast<std::int32_t>(DISP_E_UNKNOWNNAME));
  EXPECT_NE(description.find("Vok_GetAlphabits"), std::string::npos) << description;

  const long left = spy.live();
  const int freed_twice = spy.freed_twice();
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
  EXPECT_GT(spy.made, 0);
  EXPECT_EQ(left, 0) << "allocations of the runs left behind";
  EXPECT_EQ(freed_twice, 0) << "allocations of the runs freed twice";
}

// Wine never asks a caller's filter about a rejected call (see
// rejected_call_test.cpp), so the filter is asked here directly. It stays
// until the host object is gone: its release is a call to the host too.
TEST_F(InProcessRun, TheLinkAnswersForABusyHostAndPutsBackTheFilterBeforeIt) {
  ASSERT_EQ(current_filter(), nullptr);
  IMessageFilter* links_filter = nullptr;
  {
    const HostLink link;
    const Microsoft::WRL::ComPtr<IMessageFilter> during = current_filter();
    links_filter = during.Get();
    ASSERT_NE(during, nullptr);
    const DWORD give_up = static_cast<DWORD>(-1);
    EXPECT_EQ(during->RetryRejectedCall(nullptr, 0, SERVERCALL_RETRYLATER), 200U);
    EXPECT_EQ(during->RetryRejectedCall(nullptr, 59800, SERVERCALL_RETRYLATER), 200U);
    EXPECT_EQ(during->RetryRejectedCall(nullptr, 60000, SERVERCALL_RETRYLATER), give_up);
    EXPECT_EQ(during->RetryRejectedCall(nullptr, 0, SERVERCALL_REJECTED), give_up);
    EXPECT_EQ(during->MessagePending(nullptr, 0, PENDINGTYPE_TOPLEVEL),
              static_cast<DWORD>(PENDINGMSG_WAITDEFPROCESS));
  }
  EXPECT_EQ(filter_at_release.Get(), links_filter) << "revoked before the host was released";
  EXPECT_EQ(current_filter(), nullptr);
}

}  // namespace
}  // namespace brelmo::wine_testing
