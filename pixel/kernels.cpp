/*
 * Lists the row-kernel sets this processor can run, probing AVX2 and AVX-512BW at run time; plain
 * and SSE2 are listed without a check.
 */
#include "pixel/kernels.hpp"

#include "pixel/rows.hpp"

namespace brelmo {

RowKernels plain_kernels() { return {"plain", tone_row_plain, tone_mix_row_plain}; }

std::vector<RowKernels> runnable_kernels() {
  std::vector<RowKernels> kernels{plain_kernels(), sse2_kernels()};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    kernels.push_back(avx2_kernels());
  }
  if (__builtin_cpu_supports("avx512bw")) {
    kernels.push_back(avx512_kernels());
  }
  return kernels;
}

// The last one pushed, so AVX-512 wins when supported; each call probes the processor again.
RowKernels fastest_kernels() { return runnable_kernels().back(); }

}  // namespace brelmo
