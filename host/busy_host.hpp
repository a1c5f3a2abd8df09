// How long the filter waits for a busy host. A host with a user interface
// turns calls down while it is in a modal state (a dialog open, a redraw)
// and asks the caller to try again later: such a call is made again every
// kRetryDelayMs until kPatienceMs have passed since it was first made, and
// then fails with the host's rejection. A call the host refuses outright
// fails at once. Pure, so that the policy is tested without a host.
#pragma once

#include <cstdint>
#include <optional>

namespace brelmo::busy_host {

enum class Rejection {
  RetryLater,  // busy for now: ask again
  Refused,     // refused outright: asking again would not help
};

inline constexpr std::uint32_t kRetryDelayMs = 200;
inline constexpr std::uint32_t kPatienceMs = 60000;

// How many milliseconds to wait before making the call again, `elapsed_ms`
// after it was first made; none when the filter gives up, and the call
// fails with the rejection. The last retry is made no later than
// kPatienceMs after the first attempt.
constexpr std::optional<std::uint32_t> retry_delay(std::uint32_t elapsed_ms,
                                                   Rejection rejection) noexcept {
  if (rejection != Rejection::RetryLater || elapsed_ms > kPatienceMs - kRetryDelayMs) {
    return std::nullopt;
  }
  return kRetryDelayMs;
}

}  // namespace brelmo::busy_host
