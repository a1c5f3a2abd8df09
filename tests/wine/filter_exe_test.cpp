// Brelmo_pf.exe as a host starts it: a separate process that reaches the
// test host server, itself a third process started by COM.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_link.hpp"
#include "launch.hpp"
#include "support.hpp"

namespace brelmo::wine_testing {
namespace {

struct Outcome {
  DWORD status = 0;
  std::string error_output;
  std::vector<std::string> calls;
};

std::wstring widen(const std::string& text) { return {text.begin(), text.end()}; }

// Runs Brelmo_pf.exe against a host following `body`; a run that has not
// ended after `timeout_ms` is ended with status 255.
Outcome run_program(const std::string& body, std::string& log_path, DWORD timeout_ms = 300000,
                    const char* program = BRELMO_PF_EXE) {
  const std::string scenario = write_scenario(body, log_path);
  const std::string error_path = temp_path("stderr.txt");
  Outcome outcome;
  again_while_the_server_did_not_start([&] {
    const test_host::Finished finished =
        test_host::run_with_scenario(program, scenario, error_path, timeout_ms);
    EXPECT_TRUE(finished.started) << "cannot start " << program << " with errors to " << error_path
                                  << ": " << finished.failure;
    outcome = {finished.status, read_file(error_path), read_lines(log_path)};
    return outcome.calls.empty() &&
           outcome.error_output.find("error 0x80040154") != std::string::npos;
  });
  return outcome;
}

// How the host answers IDispatch: its own hand-written Invoke, or the
// platform's standard dispatcher over a type library declaring the members
// with their types, or as VARIANTs throughout.
struct HostKind {
  const char* name;
  const char* scenario;
};
const HostKind kHandWritten{"HandWritten", ""};
const HostKind kTyped{"TypeLibraryTyped", "dispatch typed\n"};
const HostKind kVariant{"TypeLibraryVariant", "dispatch variant\n"};

std::string kind_name(const ::testing::TestParamInfo<HostKind>& info) { return info.param.name; }
void PrintTo(const HostKind& kind, std::ostream* out) { *out << kind.name; }

class FilterProgram : public ::testing::TestWithParam<HostKind> {
 protected:
  Outcome run(const std::string& body, DWORD timeout_ms = 300000,
              const char* program = BRELMO_PF_EXE) {
    return run_program(GetParam().scenario + body, log_path, timeout_ms, program);
  }

  std::string log_path;
};

INSTANTIATE_TEST_SUITE_P(Hosts, FilterProgram, ::testing::Values(kHandWritten, kTyped, kVariant),
                         kind_name);

// Answers of any type and planes of any shape: hosts whose reads answer a
// VARIANT.
class HostileHost : public FilterProgram {};

INSTANTIATE_TEST_SUITE_P(Hosts, HostileHost, ::testing::Values(kHandWritten, kVariant), kind_name);

// The seven reads, in the run's order.
const std::vector<std::string> kReads(kHostMembers.begin(), kHostMembers.begin() + 7);

TEST_P(FilterProgram, CallsEveryMemberWithItsArgumentTypes) {
  const Outcome outcome = run("picture random 5 22 3\n");
  EXPECT_EQ(outcome.status, 0U) << outcome.error_output;
  EXPECT_EQ(outcome.error_output, "");
  std::vector<std::string> expected = kReads;
  expected.insert(
      expected.end(),
      {"Vok_SetProgress 0005 4.545454545454546", "Vok_SetProgress 0005 95.45454545454547",
       "Vok_SetProgress 0002 0", "Vok_SetRbuffer 6011 5x22", "Vok_SetGbuffer 6011 5x22",
       "Vok_SetBbuffer 6011 5x22", "Vok_Refresh", "released"});
  EXPECT_EQ(outcome.calls, expected);
  expect_stored(log_path, toned(test_host::random_picture(5, 22, 3), false));
}

TEST_P(FilterProgram, EveryColourExactWithAndWithoutMixing) {
  const test_host::Picture picture = test_host::every_colour_picture();
  for (const bool mixing : {false, true}) {
    SCOPED_TRACE(mixing ? "mixing" : "toning");
    const Outcome outcome =
        run(std::string("picture allrgb\n") + (mixing ? "answer Vok_GetAlphabits I2 0\n" : ""));
    ASSERT_EQ(outcome.status, 0U) << outcome.error_output;
    expect_stored(log_path, toned(picture, mixing));
    EXPECT_EQ(last_line(outcome.calls), "released");
  }
}

TEST_P(FilterProgram, AFailureAtEachMemberEndsTheRunThere) {
  for (std::size_t i = 0; i < kHostMembers.size(); ++i) {
    const std::string member = kHostMembers[i];
    SCOPED_TRACE(member);
    // Alternate the ways a host can fail: its own exception, a bare
    // HRESULT, a missing member.
    const std::string how = i % 3 == 0   ? "refuse " + member + " 0x80040777 Host says no\n"
                            : i % 3 == 1 ? "fail " + member + " 0x80004005\n"
                                         : "missing " + member + "\n";
    const Outcome outcome = run("picture random 4 3 1\n" + how);
    EXPECT_EQ(outcome.status, 1U);
    ASSERT_GE(outcome.calls.size(), 2U);
    const std::string& last_call = outcome.calls[outcome.calls.size() - 2];
    EXPECT_TRUE(last_call.starts_with(i % 3 == 2 ? "missing " + member : member)) << last_call;
    EXPECT_EQ(last_line(outcome.calls), "released");
    const char* number = i % 3 == 0   ? "0x80040777: Host says no"
                         : i % 3 == 1 ? "0x80004005: "
                                      : "0x80020006: ";
    EXPECT_TRUE(outcome.error_output.starts_with(std::string("Brelmo_pf: error ") + number))
        << outcome.error_output;
  }
}

TEST_P(HostileHost, HostilePlanesAndValuesFailBeforeAnyStore) {
  struct Case {
    const char* scenario;
    const char* error;
  };
  const Case cases[] = {
      {"plane Vok_GetRBuffer 12 1 dims 1", "error 0x80020005: Type mismatch: Vok_GetRBuffer"},
      {"plane Vok_GetGBuffer 4 3 element I2", "error 0x80020005: Type mismatch: Vok_GetGBuffer"},
      {"plane Vok_GetBBuffer 4 3 dims 3", "error 0x80020005: Type mismatch: Vok_GetBBuffer"},
      {"answer Vok_GetaBuffer I4 7", "error 0x80020005: Type mismatch: Vok_GetaBuffer"},
      {"plane Vok_GetBBuffer 3 3", "error 0x8002000B: The blue plane holds 3x3 samples"},
      {"answer Vok_BufferHeight NULL", "error 0x80020005: Type mismatch: Vok_BufferHeight"},
      {"answer Vok_BufferWidth BSTR wide", "error 0x80020005: Type mismatch: Vok_BufferWidth"},
      {"answer Vok_BufferHeight R8 -2147483648", "error 0x8002000A: Overflow"},
      {"answer Vok_GetAlphabits DISPATCH", "error 0x80020005: Type mismatch: Vok_GetAlphabits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const Outcome outcome = run(std::string("picture random 4 3 1\n") + c.scenario + "\n");
    EXPECT_EQ(outcome.status, 1U);
    EXPECT_TRUE(outcome.error_output.starts_with(std::string("Brelmo_pf: ") + c.error))
        << outcome.error_output;
    for (const std::string& call : outcome.calls) {
      EXPECT_FALSE(call.starts_with("Vok_Set")) << call;
    }
    EXPECT_EQ(last_line(outcome.calls), "released");
  }
}

TEST_P(FilterProgram, PlanesWithOtherLowerBoundsAndASwappedArray) {
  const Outcome bounds = run("picture random 6 4 2\nplane Vok_GetRBuffer 6 4 lower 1 1\n");
  EXPECT_EQ(bounds.status, 0U) << bounds.error_output;
  expect_stored(log_path, toned(test_host::random_picture(6, 4, 2), false));

  // The filter's own arrays go back to the server; the swapped ones, made
  // in the filter's process as the call returns, must be freed there, once.
  const Outcome swapped = run("picture random 6 4 2\nswap 3 3\n", 300000, SPIED_FILTER_EXE);
  EXPECT_EQ(swapped.status, 0U) << swapped.error_output;
  EXPECT_EQ(swapped.error_output, "live 0, freed twice 0");
  EXPECT_EQ(last_line(swapped.calls), "released");
}

// A host process that ends abruptly in the middle of a call: the filter
// must not wait for it, crash on the dead proxy, or hang letting it go.
// The platform reports the lost call; the filter names the member.
TEST_P(FilterProgram, AHostThatDiesDuringACallEndsTheRunWithThePlatformsError) {
  for (const char* member : {"Vok_GetGBuffer", "Vok_SetProgress", "Vok_SetGbuffer"}) {
    SCOPED_TRACE(member);
    // A hang shows as status 255 when the minute is up.
    const Outcome outcome = run("picture random 40 30 1\ndie " + std::string(member) + "\n", 60000);
    EXPECT_EQ(outcome.status, 1U);
    EXPECT_TRUE(outcome.error_output.starts_with("Brelmo_pf: error 0x800706BE: "))
        << outcome.error_output;
    EXPECT_NE(outcome.error_output.find(member), std::string::npos) << outcome.error_output;
    EXPECT_TRUE(outcome.error_output.ends_with(
        ". The picture program closed or crashed during the run: start it again and run the "
        "filter again.\n"))
        << outcome.error_output;
    ASSERT_FALSE(outcome.calls.empty());
    EXPECT_TRUE(last_line(outcome.calls).starts_with(member)) << last_line(outcome.calls);
  }
}

// The filter has no time limit of its own: a host that takes its time is
// waited for.
TEST(SlowHost, IsWaitedForAndTheRunCompletes) {
  std::string log_path;
  const Outcome outcome =
      run_program("picture random 30 25 4\nstall Vok_GetBBuffer 5000\n", log_path);
  EXPECT_EQ(outcome.status, 0U) << outcome.error_output;
  expect_stored(log_path, toned(test_host::random_picture(30, 25, 4), false));
  EXPECT_EQ(last_line(outcome.calls), "released");
}

// A host with a dialog open turns calls down. Asked to call again later,
// the filter does (under Wine the runtime lets such a call in at once: see
// rejected_call_test.cpp); refused outright, or still turned down after a
// minute, the run ends naming the member and saying what to do.
TEST(HostInADialog, IsWaitedForUnlessItRefusesOutright) {
  const std::string busy_sentence =
      ". The picture program is busy: close its open dialog and run the filter again.\n";
  std::string log_path;
  const Outcome waited = run_program("picture random 6 5 2\nbusy 2\n", log_path);
  EXPECT_EQ(waited.status, 0U) << waited.error_output;
  ASSERT_GE(waited.calls.size(), 3U);
  EXPECT_EQ(waited.calls[0], "busy: retry later");
  EXPECT_EQ(waited.calls[1], "busy: retry later");
  EXPECT_EQ(waited.calls[2], "Vok_BufferHeight");
  expect_stored(log_path, toned(test_host::random_picture(6, 5, 2), false));

  const Outcome refused = run_program("picture random 6 5 2\nbusy 1 outright\n", log_path);
  EXPECT_EQ(refused.status, 1U);
  EXPECT_TRUE(refused.error_output.starts_with("Brelmo_pf: error 0x80010001: "))
      << refused.error_output;
  EXPECT_NE(refused.error_output.find("Vok_BufferHeight"), std::string::npos)
      << refused.error_output;
  EXPECT_TRUE(refused.error_output.ends_with(busy_sentence)) << refused.error_output;
  EXPECT_EQ(refused.calls, (std::vector<std::string>{"busy: refused", "released"}));

  // What COM reports when the filter gives up after a minute, sent here by
  // the host itself.
  const Outcome gave_up =
      run_program("picture random 6 5 2\nfail Vok_GetBBuffer 0x8001010A\n", log_path);
  EXPECT_EQ(gave_up.status, 1U);
  EXPECT_TRUE(gave_up.error_output.starts_with("Brelmo_pf: error 0x8001010A: "))
      << gave_up.error_output;
  EXPECT_NE(gave_up.error_output.find("Vok_GetBBuffer"), std::string::npos) << gave_up.error_output;
  EXPECT_TRUE(gave_up.error_output.ends_with(busy_sentence)) << gave_up.error_output;
}

TEST(FilterProgramFile, CarriesItsVersion) {
  const std::wstring path = widen(BRELMO_PF_EXE);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0U);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000U);
  EXPECT_EQ(fixed->dwFileVersionLS, 0U);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000U);
  EXPECT_EQ(fixed->dwProductVersionLS, 0U);
  auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars)) {
      return std::wstring();
    }
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"FileVersion"), L"1.00");
  EXPECT_EQ(text(L"ProductVersion"), L"1.00");
  EXPECT_EQ(text(L"ProductName"), L"Brelmo_pf");
  EXPECT_EQ(text(L"InternalName"), L"Brelmo_pf");

  // The manifest: run as the invoker, with the current common controls.
  const HMODULE file = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(file, nullptr);
  const HRSRC found = FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(file, found)));
  const std::string manifest(bytes, SizeofResource(file, found));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  FreeLibrary(file);
}

}  // namespace
}  // namespace brelmo::wine_testing
