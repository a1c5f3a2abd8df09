// brelmo_sim's run on a 24 MP picture, phase by phase: reading the PNG,
// the filter's whole run against the in-process host (the planes handed
// over and back, the pass), and writing the PNG.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "host/host_link.hpp"
#include "host/portable/automation.hpp"
#include "pixel/kernels.hpp"
#include "run/run_filter.hpp"
#include "sim/files/read/picture_reader.hpp"
#include "sim/files/write/picture_writer.hpp"
#include "sim/host/picture_host.hpp"
#include "sim/picture/picture.hpp"

namespace {

using brelmo::sim::Picture;

// Smooth colours with a little grain: a photograph's kind of content, so
// that the PNG compresses as a real one would.
Picture photo_like(std::size_t columns, std::size_t rows) {
  // Builds the picture pixel by pixel, each of the four planes pushed in the same row-major order.
  Picture picture;
  picture.columns = columns;
  picture.rows = rows;
  std::uint32_t grain = 1;
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < columns; ++x) {
      // Each pixel advances the grain once; shifting right by 29 keeps the top three bits, so the
      // noise is 0 to 7.
      grain = grain * 1664525U + 1013904223U;
      const auto noise = static_cast<int>(grain >> 29);
      auto wave = [&](double fx, double fy) {
        // 100 plus or minus 80 gives 20 to 180, and with the noise at most 187, so the cast to a
        // byte never wraps.
        return static_cast<std::uint8_t>(
            std::lround(100 +
                        80 * std::sin(static_cast<double>(x) * fx + static_cast<double>(y) * fy)) +
            noise);
      };
      picture.red.push_back(wave(0.0011, 0.0007));
      picture.green.push_back(wave(0.0005, 0.0013));
      picture.blue.push_back(wave(0.0017, 0.0003));
      // Fully opaque alpha throughout.
      picture.alpha.push_back(255);
    }
  }
  return picture;
}

const std::string& input_file() {
  // The 24 MP file is made on the first call only and then shared by all three phases; it is left
  // in place afterwards.
  static const std::string path = [] {
    std::string name = "/tmp/brelmo_bench_24mp.png";
    brelmo::sim::write_picture(photo_like(6000, 4000), name);
    return name;
  }();
  return path;
}

void read_phase(benchmark::State& state) {
  const std::string& path = input_file();
  for (auto _ : state) {
    // DoNotOptimize keeps the decoded picture from being thrown away unused.
    benchmark::DoNotOptimize(brelmo::sim::read_picture(path));
  }
}

void filter_phase(benchmark::State& state) {
  Picture picture = brelmo::sim::read_picture(input_file());
  brelmo::sim::HostObserver observer;
  // The registration lives across the whole loop, so every run_filter gets its host from this
  // factory, handed the same picture each time.
  const brelmo::portable::ClassRegistration registration(brelmo::kHostProgId, [&] {
    return std::make_unique<brelmo::sim::PictureHost>(picture, brelmo::sim::HostBehaviour{},
                                                      observer);
  });
  // Chosen once, outside the timing, so only the filter's run is measured.
  const brelmo::RowKernels kernels = brelmo::fastest_kernels();
  for (auto _ : state) {
    brelmo::run_filter(kernels);
  }
}

void write_phase(benchmark::State& state) {
  const Picture picture = brelmo::sim::read_picture(input_file());
  const std::string output = "/tmp/brelmo_bench_24mp_out.png";
  // Each iteration overwrites the same output file, which is removed once timing ends.
  for (auto _ : state) {
    brelmo::sim::write_picture(picture, output);
  }
  std::remove(output.c_str());
}

}  // namespace

void register_program_benchmarks() {
  using Phase = void (*)(benchmark::State&);
  const std::pair<const char*, Phase> phases[] = {{"sim/read_picture/24MP", read_phase},
                                                  {"sim/filter_run/24MP", filter_phase},
                                                  {"sim/write_picture/24MP", write_phase}};
  for (const auto& [name, phase] : phases) {
    // A fixed three iterations each, since a single 24 MP phase takes long enough that calibrating
    // its count would add many runs.
    benchmark::RegisterBenchmark(name, phase)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
}
