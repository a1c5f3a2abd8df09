// Which picture a batch starts next, from what each needs (memory_need in
// sim/files/read/input_need.hpp weighs a file from its header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace brelmo::sim {

// Which of the `waiting` pictures (by its place among them) to start next,
// beside pictures at work that take `in_use` bytes of the `budget`: the
// first that fits, so that a batch takes fewer at once rather than run out
// of memory; the first of all when none is at work (alone, its own run
// refuses it if it cannot fit at all); none while it must wait for room.
// `need_of` weighs a picture; it is asked in order, and of none after the
// first that fits, so that a picture is weighed only when it may be next.
std::optional<std::size_t> next_to_start(std::size_t waiting,
                                         const std::function<std::uint64_t(std::size_t)>& need_of,
                                         std::uint64_t in_use, bool any_at_work,
                                         std::uint64_t budget);

}  // namespace brelmo::sim
