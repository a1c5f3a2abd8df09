/*
 * Checks retry_delay's schedule. A call turned down for now is retried after a delay while no more
 * than 59800 ms have passed, and never after that. A refused call is never retried. The second
 * test sums the delays that a host busy for ever would get.
 */
#include "host/busy_host.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace brelmo::busy_host {
namespace {

TEST(BusyHost, ACallTurnedDownForNowIsMadeAgainForAMinuteAndOneRefusedIsNot) {
  const struct {
    std::uint32_t elapsed_ms;
    Rejection rejection;
    std::optional<std::uint32_t> delay;
  } cases[] = {
      {0, Rejection::RetryLater, 200},
      {30000, Rejection::RetryLater, 200},
      {59800, Rejection::RetryLater, 200},  // the last retry, at 60 s
      {59801, Rejection::RetryLater, std::nullopt},
      {60000, Rejection::RetryLater, std::nullopt},
      {std::numeric_limits<std::uint32_t>::max(), Rejection::RetryLater, std::nullopt},
      {0, Rejection::Refused, std::nullopt},
      {30000, Rejection::Refused, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed_ms);
    EXPECT_EQ(retry_delay(c.elapsed_ms, c.rejection), c.delay);
  }
}

TEST(BusyHost, AHostBusyForEverIsAskedEvery100To250MsAndGivenUpOnAfterAMinute) {
  std::uint32_t elapsed = 0;
  int retries = 0;
  while (const auto delay = retry_delay(elapsed, Rejection::RetryLater)) {
    EXPECT_GE(*delay, 100U);  // below 100, COM would call again at once
    EXPECT_LE(*delay, 250U);
    elapsed += *delay;
    ++retries;
  }
  EXPECT_GT(elapsed, 59750U);
  EXPECT_LE(elapsed, 60000U);
  // With 200 ms each time, retries at 0, 200, and so on up to 59800 make 300, ending at 60000 ms.
  EXPECT_EQ(retries, 300);
}

}  // namespace
}  // namespace brelmo::busy_host
