// Row kernels: each tones (or tones and mixes) one row of the three or four
// planes in place, with exactly the results of tone_pixel and mix_pixel.
// One set is chosen once at start-up for the processor at hand and passed to
// the run as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brelmo {

using ToneRow = void (*)(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                         std::size_t width);
using ToneMixRow = void (*)(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                            const std::uint8_t* alpha, std::size_t width);

struct RowKernels {
  const char* name;  // "plain", "sse2", "avx2", "avx512"
  ToneRow tone;
  ToneMixRow tone_mix;
};

RowKernels plain_kernels();
RowKernels sse2_kernels();
RowKernels avx2_kernels();
RowKernels avx512_kernels();  // AVX-512BW

// Every set this processor can run, plain first.
std::vector<RowKernels> runnable_kernels();

// The fastest set this processor can run.
RowKernels fastest_kernels();

}  // namespace brelmo
