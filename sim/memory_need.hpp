// How much memory toning a picture takes, judged from its file's header
// before anything is decoded, and how much the machine has free: what a
// batch weighs before it starts another picture.
#pragma once

#include <cstdint>
#include <string>

namespace brelmo::sim {

// About 6 bytes per pixel (the four planes, the filter's copy of the
// alpha plane, the codecs' buffers) and 64 MiB for the program itself; the
// 64 MiB alone for a file whose header cannot be read (its run will say
// why).
std::uint64_t memory_need(const std::string& input);

}  // namespace brelmo::sim
