// Brelmo_pf.exe's whole run on a 24 MP picture against the test host server
// in its own process, split by the host's clock into its phases: starting
// (the program and the server), the four planes in, the pass, the three
// planes out, and ending (release and exit).
#include <windows.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launch.hpp"

namespace {

using brelmo::test_host::logged_at;
using brelmo::test_host::now_us;

void whole_program(benchmark::State& state) {
  char directory[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, directory);
  const std::string log = std::string(directory) + "brelmo_bench_calls.log";
  const std::string scenario = std::string(directory) + "brelmo_bench_scenario.txt";
  const std::string errors = std::string(directory) + "brelmo_bench_errors.txt";
  std::ofstream(scenario) << "log " << log << "\nclock\npicture pattern 6000 4000\n";

  double phases[5] = {};
  for (auto _ : state) {
    const double start = now_us();
    const auto finished = brelmo::test_host::run_with_scenario(BRELMO_PF_EXE, scenario, errors);
    const double end = now_us();
    if (!finished.started || finished.status != 0) {
      state.SkipWithError(("Brelmo_pf.exe failed " + finished.failure).c_str());
      break;
    }
    std::vector<std::string> lines;
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) {
      lines.push_back(line);
    }
    const double first = logged_at(lines, "Vok_BufferHeight");
    const double planes_in = logged_at(lines, "Vok_GetAlphabits");
    const double pass_end = logged_at(lines, "Vok_SetProgress 0002");
    const double planes_out = logged_at(lines, "Vok_Refresh");
    const double marks[] = {start, first, planes_in, pass_end, planes_out, end};
    for (int i = 0; i < 5; ++i) {
      phases[i] += (marks[i + 1] - marks[i]) / 1000.0;
    }
  }
  const char* names[] = {"start_ms", "planes_in_ms", "pass_ms", "planes_out_ms", "end_ms"};
  for (int i = 0; i < 5; ++i) {
    state.counters[names[i]] =
        benchmark::Counter(phases[i] / static_cast<double>(state.iterations()));
  }
}

}  // namespace

void register_program_benchmarks() {
  benchmark::RegisterBenchmark("program/Brelmo_pf.exe/24MP", whole_program)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
}
