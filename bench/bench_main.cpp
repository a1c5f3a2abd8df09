// The pixel pass measured: each row kernel against the plain per-pixel loop
// and against the memory limit (an in-place streaming loop over the same
// planes: read 3 and write 3, or read 4 and write 3 with mixing). Names are
// <work>/<kernel>/<size>; after the usual output a table gives each result
// in ns per pixel and as ratios to the limit and to the plain loop.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pixel/kernels.hpp"

namespace {

using brelmo::RowKernels;

struct Size {
  const char* name;
  std::size_t columns;
  std::size_t rows;
};

constexpr Size kSizes[] = {{"1MP", 1000, 1000}, {"24MP", 6000, 4000}};

struct Planes {
  explicit Planes(const Size& size) : columns(size.columns), rows(size.rows) {
    std::mt19937 random(1);
    for (auto* plane : {&red, &green, &blue, &alpha}) {
      plane->resize(columns * rows);
      for (auto& sample : *plane) {
        sample = static_cast<std::uint8_t>(random());
      }
    }
  }
  // Back to the random picture, outside the timing: toned over and over, the
  // picture turns white, and the plain loop's rounding branches, which
  // mispredict on a real picture, would learn it.
  void restore(benchmark::State& state) {
    state.PauseTiming();
    if (red_at_start.empty()) {
      red_at_start = red;
      green_at_start = green;
      blue_at_start = blue;
    }
    red = red_at_start;
    green = green_at_start;
    blue = blue_at_start;
    state.ResumeTiming();
  }
  std::size_t columns, rows;
  std::vector<std::uint8_t> red, green, blue, alpha;
  std::vector<std::uint8_t> red_at_start, green_at_start, blue_at_start;
};

// The planes are made once per size and shared by the benchmarks of that size.
Planes& planes(const Size& size) {
  static std::map<std::string, Planes> made;
  return made.try_emplace(size.name, size).first->second;
}

void set_pixels(benchmark::State& state, const Size& size) {
  state.counters["pixels"] = static_cast<double>(size.columns * size.rows);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * size.columns * size.rows * 3));
}

void pass(benchmark::State& state, const RowKernels& kernels, const Size& size, bool mixing) {
  Planes& p = planes(size);
  for (auto _ : state) {
    p.restore(state);
    for (std::size_t y = 0; y < p.rows; ++y) {
      const std::size_t row = y * p.columns;
      if (mixing) {
        kernels.tone_mix(&p.red[row], &p.green[row], &p.blue[row], &p.alpha[row], p.columns);
      } else {
        kernels.tone(&p.red[row], &p.green[row], &p.blue[row], p.columns);
      }
    }
    benchmark::ClobberMemory();
  }
  set_pixels(state, size);
}

// In place, as the kernels work: every byte read and written back changed,
// with AVX2 where the processor has it, so that the loop costs no more than
// moving the bytes (512-bit streaming was slower on 24 MP planes).
void stream_sse2(Planes& p, bool mixing) {
  const std::size_t count = p.columns * p.rows;
  for (std::size_t i = 0; i + 16 <= count; i += 16) {
    auto* r = reinterpret_cast<__m128i*>(&p.red[i]);
    auto* g = reinterpret_cast<__m128i*>(&p.green[i]);
    auto* b = reinterpret_cast<__m128i*>(&p.blue[i]);
    const __m128i step =
        mixing ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p.alpha[i])) : _mm_set1_epi8(1);
    _mm_storeu_si128(r, _mm_add_epi8(_mm_loadu_si128(r), step));
    _mm_storeu_si128(g, _mm_add_epi8(_mm_loadu_si128(g), step));
    _mm_storeu_si128(b, _mm_add_epi8(_mm_loadu_si128(b), step));
  }
}

__attribute__((target("avx2"))) void stream_avx2(Planes& p, bool mixing) {
  const std::size_t count = p.columns * p.rows;
  for (std::size_t i = 0; i + 32 <= count; i += 32) {
    auto* r = reinterpret_cast<__m256i*>(&p.red[i]);
    auto* g = reinterpret_cast<__m256i*>(&p.green[i]);
    auto* b = reinterpret_cast<__m256i*>(&p.blue[i]);
    const __m256i step = mixing ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&p.alpha[i]))
                                : _mm256_set1_epi8(1);
    _mm256_storeu_si256(r, _mm256_add_epi8(_mm256_loadu_si256(r), step));
    _mm256_storeu_si256(g, _mm256_add_epi8(_mm256_loadu_si256(g), step));
    _mm256_storeu_si256(b, _mm256_add_epi8(_mm256_loadu_si256(b), step));
  }
}

void limit(benchmark::State& state, const Size& size, bool mixing) {
  Planes& p = planes(size);
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (auto _ : state) {
    p.restore(state);
    if (avx2) {
      stream_avx2(p, mixing);
    } else {
      stream_sse2(p, mixing);
    }
    benchmark::ClobberMemory();
  }
  set_pixels(state, size);
}

// Collects the runs and closes with the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) {
        continue;
      }
      const auto pixels = run.counters.find("pixels");
      if (pixels == run.counters.end()) {
        continue;
      }
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // The best of any repetitions: the machine's noise only ever adds.
      const double ns = seconds * 1e9 / pixels->second.value;
      const auto [entry, inserted] = ns_per_pixel_.try_emplace(run.run_name.function_name, ns);
      if (!inserted && ns < entry->second) {
        entry->second = ns;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-22s %10s %9s %9s\n", "benchmark", "ns/pixel", "x limit", "x plain");
    for (const auto& [name, ns] : ns_per_pixel_) {
      const auto first = name.find('/');
      const auto last = name.rfind('/');
      const std::string work = name.substr(0, first);
      const std::string size = name.substr(last + 1);
      std::printf("%-22s %10.3f %9s %9s\n", name.c_str(), ns,
                  ratio(ns, work + "/limit/" + size).c_str(),
                  ratio(ns, work + "/plain/" + size).c_str());
    }
  }

 private:
  std::string ratio(double ns, const std::string& reference) const {
    const auto found = ns_per_pixel_.find(reference);
    if (found == ns_per_pixel_.end()) {
      return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", ns / found->second);
    return text;
  }

  std::map<std::string, double> ns_per_pixel_;
};

}  // namespace

// The whole program's phases, where the build has them.
void register_program_benchmarks();

int main(int argc, char** argv) {
  for (const Size& size : kSizes) {
    for (const bool mixing : {false, true}) {
      const std::string work = mixing ? "tone_mix/" : "tone/";
      for (const RowKernels& kernels : brelmo::runnable_kernels()) {
        benchmark::RegisterBenchmark((work + kernels.name + "/" + size.name).c_str(), pass, kernels,
                                     size, mixing)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
      benchmark::RegisterBenchmark((work + "limit/" + size.name).c_str(), limit, size, mixing)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  register_program_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
