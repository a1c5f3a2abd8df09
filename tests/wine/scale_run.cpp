// Brelmo_pf.exe on a 10000 x 10000 picture against the test host server in
// its own process: the time of each phase, from the host's clock, and every
// stored sample against the reference. scripts/scale runs it and watches
// the filter's memory; it is no CTest test (it takes minutes and gigabytes).
//
//   scale_run [mix] [COLUMNS ROWS]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "launch.hpp"
#include "scenario.hpp"
#include "tests/reference.hpp"

namespace {

using brelmo::test_host::logged_at;
using brelmo::test_host::now_us;

// Opening at the end lets tellg give the size. A file that cannot be opened yields an empty
// vector, because seekg and read leave a failed stream as it is, and main then reports a plane of
// 0 samples.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(file ? static_cast<std::size_t>(file.tellg()) : 0);
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  bool mixing = false;
  std::size_t columns = 10000;
  std::size_t rows = 10000;
  int next = 1;
  // "mix" is recognised only as the first argument. "scale_run mix 200 100" tones and mixes a 200
  // x 100 picture, while "scale_run 500" keeps 10000 x 10000, because both extents must be given.
  if (argc > next && std::strcmp(argv[next], "mix") == 0) {
    mixing = true;
    ++next;
  }
  if (argc > next + 1) {
    columns = std::stoul(argv[next]);
    rows = std::stoul(argv[next + 1]);
  }

  char directory[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, directory);
  const std::string log = std::string(directory) + "brelmo_scale_calls.log";
  const std::string scenario = std::string(directory) + "brelmo_scale_scenario.txt";
  const std::string errors = std::string(directory) + "brelmo_scale_errors.txt";
  // With mix, the host answers Vok_GetAlphabits with a VT_I2 0 instead of its default VT_I4 1, and
  // the reference below is computed with mixing to match; clock stamps each log line with the time
  // that logged_at reads.
  std::ofstream(scenario) << "log " << log << "\nclock\npicture hashed " << columns << " " << rows
                          << "\n"
                          << (mixing ? "answer Vok_GetAlphabits I2 0\n" : "");

  std::printf("%zu x %zu, %s\n", columns, rows, mixing ? "toning and mixing" : "toning");
  const double start = now_us();
  // INFINITE lets the run take as long as it needs, which is minutes at the default size.
  const auto finished =
      brelmo::test_host::run_with_scenario(BRELMO_PF_EXE, scenario, errors, INFINITE);
  const double end = now_us();
  if (!finished.started || finished.status != 0) {
    std::printf("Brelmo_pf.exe failed (status %lu), see %s %s\n", finished.status, errors.c_str(),
                finished.failure.c_str());
    return 1;
  }
  std::vector<std::string> lines;
  std::ifstream file(log);
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  // Each phase runs from one mark to the next, so the marks must stay in the order the calls come
  // in a run. start and end come from this process's clock, and the others from the host's stamps
  // on the lines logged_at finds.
  const double marks[] = {start,
                          logged_at(lines, "Vok_BufferHeight"),
                          logged_at(lines, "Vok_GetAlphabits"),
                          logged_at(lines, "Vok_SetProgress 0002"),
                          logged_at(lines, "Vok_Refresh"),
                          end};
  // The stores lend their arrays [in, out]: each plane travels to the host
  // and back.
  const char* phases[] = {"starting (the program, the server, its picture)", "the four planes in",
                          "the pass and its progress calls", "the three planes out and back",
                          "release and exit"};
  for (int i = 0; i < 5; ++i) {
    std::printf("  %-50s %8.2f s\n", phases[i], (marks[i + 1] - marks[i]) / 1e6);
  }
  std::printf("  %-50s %8.2f s\n", "whole run", (end - start) / 1e6);

  // Every sample the host was handed back, against the reference.
  const std::vector<std::uint8_t> stored[] = {read_bytes(log + ".Vok_SetRbuffer.bin"),
                                              read_bytes(log + ".Vok_SetGbuffer.bin"),
                                              read_bytes(log + ".Vok_SetBbuffer.bin")};
  // Each dump must hold exactly columns x rows samples. A missing dump reads as 0 samples and ends
  // the run with status 1 before any comparison.
  const std::size_t count = columns * rows;
  std::size_t differing = 0;
  for (const auto& plane : stored) {
    if (plane.size() != count) {
      std::printf("a stored plane holds %zu samples, not %zu\n", plane.size(), count);
      return 1;
    }
  }
  // Each input sample is recomputed with hashed_sample, so the host's "picture hashed" and this
  // check agree without storing the input. Only the first five differing pixels are printed, as
  // column and row: i = 20005 with 10000 columns is pixel 5, 2.
  for (std::size_t i = 0; i < count; ++i) {
    using brelmo::test_host::hashed_sample;
    const brelmo::Toned expected = brelmo::testing::reference_pixel(
        hashed_sample(i, 0), hashed_sample(i, 1), hashed_sample(i, 2), hashed_sample(i, 3), mixing);
    if (stored[0][i] != expected.red || stored[1][i] != expected.green ||
        stored[2][i] != expected.blue) {
      if (differing++ < 5) {
        std::printf("pixel %zu, %zu differs\n", i % columns, i / columns);
      }
    }
  }
  std::printf("%zu samples compared, %zu pixels differ\n", 3 * count, differing);
  // The dumps are removed after the check, since each holds columns x rows bytes, 100 MB at the
  // default size.
  for (const char* member : {"Vok_SetRbuffer", "Vok_SetGbuffer", "Vok_SetBbuffer"}) {
    std::remove((log + "." + member + ".bin").c_str());
  }
  return differing == 0 ? 0 : 1;
}
