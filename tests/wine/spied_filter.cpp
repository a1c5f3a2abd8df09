// The filter as Brelmo_pf.exe runs it, in a process of its own, with the COM
// allocator watched from before the first allocation: after the run it
// writes to standard error how many of those allocations are still live
// and how many frees came a second time ("live 0, freed twice 0"), so that
// a test can tell an array freed once from one leaked or freed twice.
// Exits with the filter's status.
#include <windows.h>

#include <cstdio>

#include "allocation_spy.hpp"
#include "run/entry.hpp"

int main() {
  brelmo::wine_testing::AllocationSpy spy;
  if (FAILED(CoRegisterMallocSpy(&spy))) {
    return 3;
  }
  const int status = brelmo::filter_main();
  std::fprintf(stderr, "live %ld, freed twice %d", spy.live(), spy.freed_twice());
  return status;
}
