/*
 * Drives the filter's run against the fixture's simulated host and checks four things: the member
 * calls the recorder logs, the release and free events, the progress values, and the planes left
 * behind, which are compared with the reference pixels. Most cases rebuild `picture`, set
 * `behaviour`, reset `recorder` and then call `run` or `run_expecting_failure`, because all three
 * persist across loop passes. Cases that need their own host create a
 * `portable::ClassRegistration` that must stay in scope for the run. The last tests cover how
 * `filter_main` presents each failure and which advice `what_to_do` picks for a number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_fixture.hpp"
#include "run/entry.hpp"
#include "run/what_to_do.hpp"
#include "tests/reference.hpp"

namespace brelmo::testing {
namespace {

using Calls = std::vector<std::string>;
using portable::Value;

// The seven reads, in the run's order.
const Calls kReads(kHostMembers.begin(), kHostMembers.begin() + 7);

// All four planes are compared, alpha included, so a run that writes to alpha fails here:
// `expected_picture` never changes alpha.
void expect_same_picture(const TestPicture& actual, const TestPicture& expected) {
  EXPECT_EQ(actual.red, expected.red);
  EXPECT_EQ(actual.green, expected.green);
  EXPECT_EQ(actual.blue, expected.blue);
  EXPECT_EQ(actual.alpha, expected.alpha);
}

// Whether the host copies its planes for the filter or lends them (as
// brelmo_sim does), the run and what the host holds afterwards are the same.
TEST_F(HostRun, ANormalRunCallsEachMemberInOrderAndReleasesBeforeFreeing) {
  // The same call log, events and planes are expected in both modes, so the host's way of handing
  // out planes cannot show through the run.
  for (const bool lending : {false, true}) {
    SCOPED_TRACE(lending ? "lending" : "copying");
    picture = random_picture(4, 3);
    const TestPicture original = picture;
    behaviour.lend_planes = lending;
    recorder = Recorder{};
    run();
    // A 3-row picture gets one progress value, at row 0: 100 x (0 + 1) / 3 = 33.333333333333336.
    // The closing "I2 0" follows it, then the three stores and the refresh.
    Calls expected = kReads;
    expected.insert(expected.end(),
                    {"Vok_SetProgress R8 33.333333333333336", "Vok_SetProgress I2 0",
                     "Vok_SetRbuffer PLANE 4x3", "Vok_SetGbuffer PLANE 4x3",
                     "Vok_SetBbuffer PLANE 4x3", "Vok_Refresh"});
    EXPECT_EQ(recorder.calls, expected);
    // The release comes first, and the frees then run in the reverse of the read order: alpha,
    // blue, green, red.
    EXPECT_EQ(recorder.events, (Calls{"released", "freed Vok_GetaBuffer", "freed Vok_GetBBuffer",
                                      "freed Vok_GetGBuffer", "freed Vok_GetRBuffer"}));
    // The expectation is toning only, since the fixture's default alpha bits (1) turn mixing off.
    expect_same_picture(picture, expected_picture(original, false, 4, 3));
  }
}

// One progress case: the height answer, the picture's row count (enough for every row the height
// reaches) and the progress calls expected.
struct ProgressCase {
  Value height;
  std::size_t rows;  // the picture's, at least the rows visited
  Calls progress;
};

// From the cases: the last row index is height - 1 rounded half to even, and a value goes out for
// rows 0, 20, 40 and so on, but never for the last row. Each value is 100 x (row + 1) / height,
// and "I2 0" always closes. Height 21.5 gives a last index of 20.5, which rounds to 20, so row 20
// is last and only row 0 reports. Height 22 reaches row 21, so row 20 reports too. Heights 0,
// -2147483647, Empty and false reach no row.
TEST_F(HostRun, ProgressFollowsTheHeight) {
  const ProgressCase cases[] = {
      {0.0, 1, {"I2 0"}},
      {1.0, 1, {"I2 0"}},
      {2.0, 2, {"R8 50", "I2 0"}},
      {21.0, 21, {"R8 4.761904761904762", "I2 0"}},
      {22.0, 22, {"R8 4.545454545454546", "R8 95.45454545454547", "I2 0"}},
      {100.0, 100, {"R8 1", "R8 21", "R8 41", "R8 61", "R8 81", "I2 0"}},
      {2.5, 3, {"R8 40", "I2 0"}},
      {21.5, 21, {"R8 4.651162790697675", "I2 0"}},
      {portable::Empty{}, 1, {"I2 0"}},
      {false, 1, {"I2 0"}},
      {std::string("22"), 22, {"R8 4.545454545454546", "R8 95.45454545454547", "I2 0"}},
      {-2147483647.0, 1, {"I2 0"}},
  };
  for (const ProgressCase& c : cases) {
    // The trace names the height answer and the row count, so a failing case can be told apart in
    // the loop.
    SCOPED_TRACE(trace_line("height", std::vector<Value>{c.height}) + " " + std::to_string(c.rows));
    picture = random_picture(1, c.rows);
    behaviour.answers = {{"Vok_BufferHeight", c.height}};
    recorder = Recorder{};
    run();
    EXPECT_EQ(progress_calls(), c.progress);
  }
}

// Rows 0, 20, ..., 460 give 24 values, plus the closing call, for 25. Entry 23 is row 460: 461 x
// 100 / 480 = 96.04166666666667.
TEST_F(HostRun, A480RowPictureSends25ProgressCalls) {
  picture = random_picture(1, 480);
  run();
  const Calls progress = progress_calls();
  ASSERT_EQ(progress.size(), 25U);
  EXPECT_EQ(progress.front(), "R8 0.20833333333333334");
  EXPECT_EQ(progress[23], "R8 96.04166666666667");
  EXPECT_EQ(progress.back(), "I2 0");
}

// With width 0 no pixel is visited, yet all 100 rows still report progress. The alpha-bits answer
// is never converted here, so a non-number does not fail the run.
TEST_F(HostRun, NoColumnsStillWalksTheRows) {
  picture = random_picture(2, 100);
  const TestPicture original = picture;
  answer("Vok_BufferWidth", 0.0);
  answer("Vok_GetAlphabits", std::string("not a number"));  // never tested: no pixel
  run();
  EXPECT_EQ(progress_calls(), (Calls{"R8 1", "R8 21", "R8 41", "R8 61", "R8 81", "I2 0"}));
  expect_same_picture(picture, original);
  EXPECT_EQ(recorder.calls.back(), "Vok_Refresh");
}

// Height 3 and width 37.5 cover 37 of 70 columns and 3 of 5 rows. The planes stored back keep the
// full 70x5 size. The last four calls are the three stores and the refresh, so size - 4 is the red
// store.
TEST_F(HostRun, OnlyTheRegionOfHeightAndWidthIsVisited) {
  for (const RowKernels& kernels : runnable_kernels()) {
    for (const bool mixing : {false, true}) {
      SCOPED_TRACE(std::string(kernels.name) + (mixing ? " mixing, planes lent" : ""));
      picture = random_picture(70, 5);
      const TestPicture original = picture;
      behaviour.answers = {{"Vok_BufferHeight", 3.0},
                           {"Vok_BufferWidth", 37.5},  // last column 36.5 rounds to 36
                           {"Vok_GetAlphabits", mixing ? 0.0 : 1.0}};
      behaviour.lend_planes = mixing;
      recorder = Recorder{};
      run(kernels);
      expect_same_picture(picture, expected_picture(original, mixing, 37, 3));
      EXPECT_EQ(recorder.calls[recorder.calls.size() - 4], "Vok_SetRbuffer PLANE 70x5");
    }
  }
}

// Covers both single-row and single-column pictures, since each reaches only index 0 on one axis.
TEST_F(HostRun, ASingleRowOrColumnIsToned) {
  // Height or width 1: the last index is 0, which is visited like any other.
  for (const auto& [columns, rows] : {std::pair{5U, 1U}, std::pair{1U, 5U}}) {
    picture = random_picture(columns, rows);
    const TestPicture original = picture;
    run();
    expect_same_picture(picture, expected_picture(original, false, columns, rows));
  }
}

// From the cases, mixing is on only for answers that convert to zero: 0, -0, Empty, false, a
// 16-bit 0 and the string "0". Nonzero answers such as 0.4 turn it off, and so does Null.
TEST_F(HostRun, MixingFollowsTheAlphaBitsValue) {
  const struct {
    Value alpha_bits;
    bool mixing;
  } cases[] = {
      {0.0, true},
      {-0.0, true},
      {portable::Empty{}, true},
      {false, true},
      {std::int16_t{0}, true},
      {std::string("0"), true},
      {1.0, false},
      {0.4, false},
      {-1.0, false},
      {true, false},
      {portable::Null{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(trace_line("alphabits", std::vector<Value>{c.alpha_bits}));
    picture = random_picture(5, 4, 3);
    const TestPicture original = picture;
    behaviour.answers = {{"Vok_GetAlphabits", c.alpha_bits}};
    run();
    expect_same_picture(picture, expected_picture(original, c.mixing, 5, 4));
  }
}

// `mix_pixel(toned, original, weight)` gives the toned sample a share of weight / 255, as
// `mix_pixel(255, 0, 1) == 1` shows. So weight 0 returns the original sample.
TEST_F(HostRun, MixingWithEveryWeightZeroLeavesThePictureAsItWas) {
  std::fill(picture.alpha.begin(), picture.alpha.end(), 0);
  const TestPicture original = picture;
  answer("Vok_GetAlphabits", 0.0);
  run();
  expect_same_picture(picture, original);
  EXPECT_EQ(recorder.calls.back(), "Vok_Refresh");
}

// One failure case: the member whose answer is unusable, that answer, the error number expected,
// and how many reads happen before the run stops.
struct FailureCase {
  const char* member;
  Value answer;
  std::int32_t number;
  std::size_t calls;  // made before the run ends, the failing one included
};

// A plane of the wrong type ends the run at its own read: red is the third read, so 3 calls.
// Number conversions and plane-size checks only come after all seven reads, hence 7. Height
// -2147483648 overflows because its last index, -2147483649, does not fit 32 bits. Width
// 2147483649 fails the same way, at 2147483648.
TEST_F(HostRun, UnusableAnswersEndTheRunBeforeAnyPixelChanges) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  portable::Array held = byte_array({4, 3});
  const FailureCase cases[] = {
      {"Vok_BufferHeight", -2147483648.0, error_number::kOverflow, 7},
      {"Vok_BufferHeight", 1e300, error_number::kOverflow, 7},
      {"Vok_BufferHeight", kNaN, error_number::kOverflow, 7},
      {"Vok_BufferHeight", portable::Null{}, error_number::kTypeMismatch, 7},
      {"Vok_BufferHeight", portable::Object{}, error_number::kTypeMismatch, 7},
      {"Vok_BufferWidth", portable::Null{}, error_number::kTypeMismatch, 7},
      {"Vok_BufferWidth", 2147483649.0, error_number::kOverflow, 7},
      {"Vok_GetAlphabits", std::string("abc"), error_number::kTypeMismatch, 7},
      {"Vok_GetAlphabits", portable::Object{}, error_number::kTypeMismatch, 7},
      // An array where a number belongs, by value or by reference.
      {"Vok_BufferHeight", byte_array({4, 3}), error_number::kTypeMismatch, 7},
      {"Vok_GetAlphabits", portable::ArrayRef{&held}, error_number::kTypeMismatch, 7},
      {"Vok_GetRBuffer", 1.0, error_number::kTypeMismatch, 3},
      {"Vok_GetGBuffer", byte_array({4, 3, 1}), error_number::kTypeMismatch, 4},
      {"Vok_GetBBuffer", byte_array({12}), error_number::kTypeMismatch, 5},
      // Declared 4x3, holding one sample fewer.
      {"Vok_GetBBuffer",
       portable::Array{
           {4, 3}, portable::Element::Byte, std::make_shared<std::vector<std::uint8_t>>(11)},
       error_number::kTypeMismatch, 5},
      {"Vok_GetaBuffer",
       portable::Array{
           {4, 3}, portable::Element::Other, std::make_shared<std::vector<std::uint8_t>>(12)},
       error_number::kTypeMismatch, 6},
      {"Vok_GetRBuffer", byte_array({3, 3}), error_number::kBadIndex, 7},
      {"Vok_GetGBuffer", byte_array({4, 2}), error_number::kBadIndex, 7},
      {"Vok_GetBBuffer", byte_array({4, 2}), error_number::kBadIndex, 7},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(trace_line(c.member, std::vector<Value>{c.answer}));
    picture = random_picture(4, 3);
    const TestPicture original = picture;
    behaviour.answers = {{c.member, c.answer}};
    recorder = Recorder{};
    EXPECT_EQ(run_expecting_failure().number(), c.number);
    // Only a prefix of the seven reads may appear: no progress, store or refresh call once a case
    // fails.
    EXPECT_EQ(recorder.calls, Calls(kReads.begin(), kReads.begin() + static_cast<long>(c.calls)));
    expect_same_picture(picture, original);
    ASSERT_FALSE(recorder.events.empty());
    // Even on failure the host is released before any plane read so far is freed.
    EXPECT_EQ(recorder.events.front(), "released");
  }
}

// With no rows to walk, the width answer is never converted, so Null passes.
TEST_F(HostRun, AFailedWidthIsHarmlessWithoutRows) {
  answer("Vok_BufferHeight", 0.0);
  answer("Vok_BufferWidth", portable::Null{});
  run();
  EXPECT_EQ(progress_calls(), Calls{"I2 0"});
}

// The alpha plane's size is only checked once mixing is on. The failure message quotes both sizes
// as columns x rows.
TEST_F(HostRun, TheAlphaPlaneMattersOnlyWhenMixing) {
  answer("Vok_GetaBuffer", byte_array({1, 1}));
  run();  // alpha-bits 1: a 1x1 alpha plane is fine

  answer("Vok_GetAlphabits", 0.0);
  const FilterError failure = run_expecting_failure();
  EXPECT_EQ(failure.number(), error_number::kBadIndex);
  EXPECT_EQ(failure.description(), "The alpha plane holds 1x1 samples, but the picture needs 4x3");
}

// Every member, whether missing or refusing, must end the run at that member's own call. The
// events must be one release plus one free for each plane read before it. The failing call is left
// out of `planes_read` because it yielded no array.
TEST_F(HostRun, AFailureAtAnyMemberStopsTheRunAndFreesEverything) {
  for (const bool missing : {false, true}) {
    for (const std::string member : kHostMembers) {
      SCOPED_TRACE(member + (missing ? " missing" : " refused"));
      picture = random_picture(4, 3);
      behaviour = {};
      (missing ? behaviour.missing : behaviour.refused).insert(member);
      recorder = Recorder{};
      EXPECT_EQ(run_expecting_failure().number(),
                missing ? error_number::kUnknownName : kRefusalNumber);
      ASSERT_FALSE(recorder.calls.empty());
      EXPECT_TRUE(recorder.calls.back().starts_with(member)) << recorder.calls.back();
      const auto planes_read = std::count_if(
          recorder.calls.begin(), recorder.calls.end() - 1, [](const std::string& call) {
            return call.starts_with("Vok_Get") && call.ends_with("Buffer");
          });
      ASSERT_EQ(recorder.events.size(), static_cast<std::size_t>(planes_read) + 1);
      EXPECT_EQ(recorder.events.front(), "released");
    }
  }
}

// No registration is in scope here, so creating the host link fails with class-not-registered, and
// the description names the host's class identifier.
TEST(HostLinkCreation, FailsWhenNoClassIsRegistered) {
  try {
    run_filter(fastest_kernels());
    FAIL() << "the run succeeded without a host";
  } catch (const FilterError& failure) {
    EXPECT_EQ(failure.number(), error_number::kClassNotRegistered);
    EXPECT_NE(failure.description().find("QV_Sporvels.Tramolux_Class"), std::string::npos);
  }
}

// When storing a plane, the host swaps in a 2x2 array, and the deleter counts how often its bytes
// are freed.
TEST_F(HostRun, AnArraySwappedInOnAStoreIsFreedByTheFilter) {
  int swapped_frees = 0;
  behaviour.swap_in = portable::Array{
      {2, 2},
      portable::Element::Byte,
      std::shared_ptr<std::vector<std::uint8_t>>(
          new std::vector<std::uint8_t>(4), [&swapped_frees](std::vector<std::uint8_t>* bytes) {
            ++swapped_frees;
            delete bytes;
          })};
  run();
  // Dropping the fixture's own reference leaves the filter's as the only one. A count of 1 then
  // shows the filter freed the swapped-in array exactly once.
  behaviour.swap_in.reset();  // the fixture's own reference
  EXPECT_EQ(swapped_frees, 1);
  // The filter's own red, green and blue arrays went to the host in the swap.
  EXPECT_EQ(recorder.events, (Calls{"freed Vok_GetRBuffer", "freed Vok_GetGBuffer",
                                    "freed Vok_GetBBuffer", "released", "freed Vok_GetaBuffer"}));
}

// The link lends the host an empty plane for one it never read, rather than
// no array at all.
TEST_F(HostRun, StoringAPlaneNeverReadLendsTheHostAnEmptyOne) {
  // The inner block ends the link, apartment and registration before the checks, so the link's
  // release is already logged.
  const TestPicture original = picture;
  {
    const portable::ClassRegistration registration(kHostProgId, [this] {
      return std::make_unique<sim::PictureHost>(picture, behaviour, recorder);
    });
    const HostApartment apartment;
    HostLink link;
    Plane never_read;
    // Storing a plane that was never filled sends the host a 0x0 plane, and the call leaves it
    // empty.
    link.Vok_SetRbuffer(never_read);
    EXPECT_EQ(never_read.columns(), 0U);
    EXPECT_EQ(never_read.rows(), 0U);
  }
  EXPECT_EQ(recorder.calls, Calls{"Vok_SetRbuffer PLANE 0x0"});
  // Nothing was read, so releasing the host is the only event.
  EXPECT_EQ(recorder.events, Calls{"released"});
  expect_same_picture(picture, original);
}

// A host whose first call throws what the test says, as an in-process host
// object may.
class ThrowingHost final : public portable::AutomationObject {
 public:
  // `raise` decides what each call does: if it throws, the exception leaves through `invoke`.
  explicit ThrowingHost(std::function<void()> raise) : raise_(std::move(raise)) {}
  // Every member call runs `raise_` whatever the member name or arguments, so the run's first call
  // meets it.
  Value invoke(std::string_view, std::span<Value>) override {
    raise_();
    return portable::Empty{};
  }

 private:
  std::function<void()> raise_;
};

// Lets numbers above 0x7FFFFFFF, such as 0x80010001, be written in hex and passed as signed 32-bit
// numbers, keeping their bits.
std::int32_t hresult(std::uint32_t number) { return static_cast<std::int32_t>(number); }

// Each case gets its own registration, so `filter_main` meets the throwing host on its first call.
// Each failure must leave status 1.
TEST(FilterMain, PresentsEachKindOfFailureAndEndsWithStatus1) {
  const struct {
    const char* name;
    std::function<void()> raise;
    // The expected line is "Brelmo_pf: error 0x" plus eight hex digits, the description, and then
    // any advice. Text with no closing stop gets ". " before the advice ("Host in a dialog."),
    // while text ending in "!" or "." gets only a space. `bad_alloc` becomes 0x8007000E with the
    // memory advice, and other standard exceptions become 0x8000FFFF with their message.
    const char* presented;
  } cases[] = {
      {"the filter's own error", [] { throw FilterError(kRefusalNumber, "Not now"); },
       "Brelmo_pf: error 0x80040200: Not now\n"},
      {"memory running out", [] { throw std::bad_alloc(); },
       "Brelmo_pf: error 0x8007000E: Not enough memory for the picture. Close other programs or "
       "use a smaller picture, and run the filter again.\n"},
      // Where the number makes the cause clear, the host's own text is kept
      // and one sentence of what to do follows it.
      {"a busy host", [] { throw FilterError(hresult(0x80010001U), "Host in a dialog"); },
       "Brelmo_pf: error 0x80010001: Host in a dialog. The picture program is busy: close its open "
       "dialog and run the filter again.\n"},
      {"a host busy for a minute", [] { throw FilterError(hresult(0x8001010AU), "Still busy!"); },
       "Brelmo_pf: error 0x8001010A: Still busy! The picture program is busy: close its open "
       "dialog and run the filter again.\n"},
      {"a host that died",
       [] { throw FilterError(hresult(0x800706BEU), "RPC call failed (Vok_Refresh)"); },
       "Brelmo_pf: error 0x800706BE: RPC call failed (Vok_Refresh). The picture program closed or "
       "crashed during the run: start it again and run the filter again.\n"},
      {"a host class not found",
       [] { throw FilterError(hresult(0x800401F3U), "Class not registered: the host."); },
       "Brelmo_pf: error 0x800401F3: Class not registered: the host. Start Brelmo_pf from the "
       "picture program, with a picture open.\n"},
      {"any other standard exception", [] { throw std::runtime_error("the disk is gone"); },
       "Brelmo_pf: error 0x8000FFFF: the disk is gone\n"},
      {"anything else", [] { throw 42; }, ""},  // nothing to describe: ends quietly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const portable::ClassRegistration registration(
        kHostProgId, [&] { return std::make_unique<ThrowingHost>(c.raise); });
    ::testing::internal::CaptureStderr();
    const int status = filter_main();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.presented);
    EXPECT_EQ(status, 1);
  }
}

// Every number with advice of its own, and a few without: a host that
// went away must never be told to close a dialog, nor a busy one to start
// again.
TEST(WhatToDo, EachNumberGetsTheAdviceForItsCause) {
  // The four advice sentences, each compared word for word with what `what_to_do` returns.
  const std::string start = "Start Brelmo_pf from the picture program, with a picture open.";
  const std::string gone =
      "The picture program closed or crashed during the run: start it again and run the filter "
      "again.";
  const std::string busy =
      "The picture program is busy: close its open dialog and run the filter again.";
  const std::string memory =
      "Close other programs or use a smaller picture, and run the filter again.";
  const struct {
    std::uint32_t number;
    const std::string& advice;
  } cases[] = {
      {0x80040154U, start},   // class not registered
      {0x800401F3U, start},   // no such ProgID
      {0x80080005U, start},   // the host did not start
      {0x800706BAU, gone},    // the server is unavailable
      {0x800706BEU, gone},    // the call failed
      {0x80010108U, gone},    // the object disconnected
      {0x80010001U, busy},    // the call was rejected
      {0x8001010AU, busy},    // retry later, for a minute
      {0x8007000EU, memory},  // out of memory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.number);
    EXPECT_EQ(what_to_do(hresult(c.number)), c.advice);
  }
  // These numbers, zero included, carry no advice, so `what_to_do` returns an empty string.
  for (const std::uint32_t silent : {0x80004005U, 0x80020005U, 0x80040200U, 0x00000000U}) {
    SCOPED_TRACE(::testing::Message() << std::hex << silent);
    EXPECT_EQ(what_to_do(hresult(silent)), "");
  }
}

// A successful run through `filter_main` must print nothing to standard error and end with the
// host's refresh.
TEST_F(HostRun, FilterMainEndsANormalRunWithStatus0) {
  const portable::ClassRegistration registration(kHostProgId, [this] {
    return std::make_unique<sim::PictureHost>(picture, behaviour, recorder);
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(filter_main(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(recorder.calls.back(), "Vok_Refresh");
}

}  // namespace
}  // namespace brelmo::testing
