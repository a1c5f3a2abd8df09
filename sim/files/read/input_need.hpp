// How much memory toning a picture takes, judged from its header before
// anything is decoded: what a batch weighs before it starts another
// picture. The input is opened and walked as the reader does (input.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "sim/files/base/read_limits.hpp"

namespace brelmo::sim {

// The picture_need of the picture in the file `input`, from its header,
// with what parsing the metadata kept within `limits` takes and the file's
// bytes; kProgramBytes alone for an input that is not a regular file (a
// stream read here would be gone for its run) or whose header cannot be
// read (its run will say why).
std::uint64_t memory_need(const std::string& input, const ReadLimits& limits = {});

}  // namespace brelmo::sim
