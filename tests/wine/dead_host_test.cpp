// The filter's own run in this process against the test host server that
// ends its process in the middle of a call: what the program tests cannot
// see from outside, that every plane the run held is freed once the dead
// host is let go.
#include <windows.h>
#include <gtest/gtest.h>
#include <objidl.h>

#include <string>

#include "allocation_spy.hpp"
#include "host/filter_error.hpp"
#include "pixel/kernels.hpp"
#include "run/run_filter.hpp"
#include "support.hpp"

namespace brelmo::wine_testing {
namespace {

TEST(DeadHost, EveryPlaneIsFreedAfterTheHostDiesDuringAReadAProgressCallOrAStore) {
  // 300 x 200: no other allocation of the run is 60000 bytes.
  constexpr SIZE_T kPlaneBytes = 300 * 200;
  for (const char* member : {"Vok_GetBBuffer", "Vok_SetProgress", "Vok_SetBbuffer"}) {
    SCOPED_TRACE(member);
    std::string log_path;
    const std::string scenario =
        write_scenario("picture random 300 200 7\ndie " + std::string(member) + "\n", log_path);
    // The server that COM starts for the run inherits this environment.
    SetEnvironmentVariableA("BRELMO_TEST_SCENARIO", scenario.c_str());

    // Only the planes' samples are allocations of this size in these runs.
    AllocationSpy planes(kPlaneBytes);
    ASSERT_EQ(CoRegisterMallocSpy(&planes), S_OK);
    std::int32_t number = 0;
    std::string description;
    again_while_the_server_did_not_start([&] {
      number = 0;
      description.clear();
      try {
        run_filter(fastest_kernels());
      } catch (const FilterError& failure) {
        number = failure.number();
        description = failure.description();
      }
      return number == error_number::kClassNotRegistered && read_lines(log_path).empty();
    });
    CoRevokeMallocSpy();

    EXPECT_EQ(static_cast<std::uint32_t>(number), 0x800706BEU) << description;
    EXPECT_NE(description.find(member), std::string::npos) << description;
    EXPECT_GE(planes.made, 2) << "the spy saw no plane arrive";
    EXPECT_EQ(planes.live(), 0) << "planes left behind";
    EXPECT_EQ(planes.freed_twice(), 0) << "a plane freed twice";
    EXPECT_TRUE(last_line(read_lines(log_path)).starts_with(member));
  }
}

}  // namespace
}  // namespace brelmo::wine_testing
