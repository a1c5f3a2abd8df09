// How much memory toning a picture takes, judged from its file's header
// before anything is decoded: what a batch weighs before it starts another
// picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/files/base/memory_model.hpp"
#include "sim/files/read/picture_reader.hpp"

namespace brelmo::sim {

// The picture_need of the picture in `input`, from its header, with what
// parsing the metadata kept within `limits` takes; kProgramBytes alone for
// a file whose header cannot be read (its run will say why).
std::uint64_t memory_need(const std::string& input, const ReadLimits& limits = {});

// Which waiting picture (by its place among `waiting`, their needs in
// order) to start next, beside pictures at work that take `in_use` bytes
// of the `budget`: the first that fits, so that a batch takes fewer at once
// rather than run out of memory; the first of all when none is at work
// (alone, its own run refuses it if it cannot fit at all); none while it
// must wait for room.
std::optional<std::size_t> next_to_start(std::span<const std::uint64_t> waiting,
                                         std::uint64_t in_use, bool any_at_work,
                                         std::uint64_t budget);

}  // namespace brelmo::sim
