// brelmo_sim's command line beyond one picture: batches into a folder or
// a name pattern, pipes, --version, hints, and what is refused before any
// picture is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/memory_need.hpp"
#include "tests/picture_samples.hpp"
#include "tests/program_outcome.hpp"
#include "tests/reference.hpp"
#include "tests/temp_dir.hpp"

namespace brelmo::testing {
namespace {

namespace fs = std::filesystem;

std::size_t lines_in(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(BatchMemory, APictureWaitsForRoomRatherThanRunOutOfMemory) {
  constexpr std::uint64_t kBudget = 1000;
  const struct {
    const char* what;
    std::vector<std::uint64_t> waiting;
    std::uint64_t in_use;
    bool any_at_work;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"nothing at work: the first", {700, 200}, 0, false, 0},
      {"the first that fits beside the work", {700, 200, 100}, 500, true, 1},
      {"one that fills the budget exactly", {700, 200}, 300, true, 0},
      {"none fits: all wait", {700, 200}, 900, true, std::nullopt},
      {"more than the budget at work", {700, 200}, 1200, true, std::nullopt},
      {"too large for the budget, with nothing at work", {2000}, 0, false, 0},
      {"too large for the budget, beside work", {2000}, 10, true, std::nullopt},
  };
  for (const auto& [what, waiting, in_use, any_at_work, chosen] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(sim::next_to_start(waiting, in_use, any_at_work, kBudget), chosen);
  }
}

TEST(BatchMemory, APicturesNeedIsWeighedFromItsHeader) {
  const TempDir scratch;
  random_image(1000, 500, 3).write_to_file(scratch.file("a.png").c_str());
  constexpr std::uint64_t kProgram = std::uint64_t{64} << 20;
  EXPECT_EQ(sim::memory_need(scratch.file("a.png")), 1000 * 500 * 6 + kProgram);
  EXPECT_EQ(sim::memory_need(scratch.file("missing.png")), kProgram);
  EXPECT_EQ(sim::memory_need("-"), kProgram);
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
  }

  void TearDown() override { fs::remove_all(dir); }

  // brelmo_sim run in the test's folder, standard input from `input`.
  Outcome run(const std::string& arguments, const std::string& input = "/dev/null") const {
    return run_command("cd " + dir.string() + " && " BRELMO_SIM " " + arguments, dir, input);
  }

  // Small pictures, one for each name given.
  void make(const std::vector<std::string>& names) const {
    unsigned seed = 1;
    for (const std::string& name : names) {
      // Sizes of their own: a run that saw another's picture shows.
      random_image(static_cast<int>(10 + seed), 7, 3, seed).write_to_file((dir / name).c_str());
      ++seed;
    }
  }

  // Whether the output is the input toned, sample for sample.
  void expect_toned(const std::string& input, const std::string& output) const {
    SCOPED_TRACE(output);
    ASSERT_TRUE(fs::exists(dir / output));
    const Samples in = samples_of((dir / input).string());
    const Samples out = samples_of((dir / output).string());
    ASSERT_EQ(out.columns, in.columns);
    ASSERT_EQ(out.rows, in.rows);
    for (int y = 0; y < in.rows; ++y) {
      for (int x = 0; x < in.columns; ++x) {
        const Toned t = reference_pixel(in.at(x, y, 0), in.at(x, y, 1), in.at(x, y, 2), 255, false);
        ASSERT_EQ((Toned{out.at(x, y, 0), out.at(x, y, 1), out.at(x, y, 2)}), t);
      }
    }
  }

  fs::path dir;
};

TEST_F(Batch, AFolderOrANamePatternGetsEachPictureItsOwnFile) {
  make({"a.png", "b.tif", "c.png"});
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"-o out/", {"out/a.png", "out/b.tif", "out/c.png"}},
      {"-o 'out/%s-toned.png'", {"out/a-toned.png", "out/b-toned.png", "out/c-toned.png"}},
      {"--output='out/%s.png[compression=9]' -j 1", {"out/a.png", "out/b.png", "out/c.png"}},
  };
  for (const auto& [output, files] : cases) {
    SCOPED_TRACE(output);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    const Outcome outcome = run("a.png b.tif c.png " + output);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");
    expect_toned("a.png", files[0]);
    expect_toned("b.tif", files[1]);
    expect_toned("c.png", files[2]);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3);
  }
}

TEST_F(Batch, AFailedPictureIsOneLineAndTheOthersAreWritten) {
  make({"a.png", "c.png"});
  std::ofstream(dir / "b.png") << "not a picture\n";
  const Outcome outcome = run("a.png b.png c.png -o out/");
  EXPECT_EQ(outcome.status, 2);
  ASSERT_EQ(lines_in(outcome.err), 2) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("brelmo_sim: b.png is not a picture file")) << outcome.err;
  EXPECT_NE(outcome.err.find("\nbrelmo_sim: 1 of 3 pictures failed, 2 toned"), std::string::npos)
      << outcome.err;
  expect_toned("a.png", "out/a.png");
  expect_toned("c.png", "out/c.png");
  EXPECT_FALSE(fs::exists(dir / "out/b.png"));

  // The filter's own failure, named after the picture it failed on.
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "out");
  const Outcome refused = run("a.png c.png -o out/ --fail Vok_SetGbuffer");
  EXPECT_EQ(refused.status, 2);
  ASSERT_EQ(lines_in(refused.err), 3) << refused.err;
  for (const char* name : {"a.png", "c.png"}) {
    EXPECT_NE(refused.err.find(std::string("brelmo_sim: ") + name +
                               ": Brelmo_pf: error 0x80040200: The host refused Vok_SetGbuffer\n"),
              std::string::npos)
        << refused.err;
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(Batch, OneOrTwoAtOnceWriteTheSameFiles) {
  make({"a.png", "b.png", "c.png", "d.png", "e.png"});
  const std::string inputs = "a.png b.png c.png d.png e.png";
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  ASSERT_EQ(run(inputs + " -j 1 -o one/").status, 0);
  ASSERT_EQ(run(inputs + " -j 2 -o two/").status, 0);
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_bytes(dir / "one" / name), read_bytes(dir / "two" / name));
    expect_toned(name, std::string("two/") + name);
  }
}

TEST_F(Batch, WhatCannotWorkIsRefusedBeforeAnyPictureIsRead) {
  // The inputs do not exist: a run that read one would say so instead.
  fs::create_directories(dir / "sub");
  const std::pair<std::string, std::string> cases[] = {
      {"a.png b.png -o one.png", "2 inputs and one output file, one.png: give a folder"},
      {"a.png b.png", "2 inputs and no -o: each picture would replace toned.png"},
      {"a.png b.png -o .png", "2 inputs cannot all go to standard output"},
      {"a.png sub/a.png -o out/", "a.png and sub/a.png would both be written to out/a.png"},
      {"a.png b.png -o ./", "would replace the input a.png"},
      {"sub/a.png -o 'sub/%s.png'", "would replace the input sub/a.png"},
      {"a.png - -o out/", "standard input (-) can only be read alone"},
      {"a.png b.png -o nowhere/", "cannot write nowhere/a.png: the folder nowhere does not exist"},
      {"a.png b.png -o out/ --trace t.txt", "--trace follows one picture's run"},
      {"a.png -o .png --trace -", "--trace - and -o .png would both use standard output"},
      {"a.png -o -.png",
       "-o -.png would write a file named '-.png': for standard output give "
       "-o .png, for that file -o ./-.png"},
      {"a.png --ouput b.png", "not expected: --ouput (did you mean --output?)"},
      {"a.png --qualty=90", "(did you mean --quality?)"},
      {"a.png --strp", "(did you mean --strip?)"},
      {"a.png --bogus", "--bogus (brelmo_sim --help lists the options)"},
      {"a.png --quality 101", "--quality: Value 101 not in range 1 to 100"},
      {"a.png -j 0", "--jobs: Value 0 not in range"},
  };
  for (const auto& [arguments, reason] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("brelmo_sim: ")) << outcome.err;
    EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
    EXPECT_EQ(lines_in(outcome.err), 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_FALSE(fs::exists(dir / "toned.png"));
}

TEST_F(Batch, VersionAndHelp) {
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("brelmo_sim [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--output", "--jobs", "--quality", "--strip", "--max-pixels"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.out.find("--progress-fd"), std::string::npos);
}

// A pipe in, a pipe out: the picture only, nothing else on standard output.
TEST_F(Batch, StandardInputToStandardOutput) {
  make({"a.png"});
  const Outcome outcome = run("- -o .png", "a.png");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  std::ofstream(dir / "piped.png", std::ios::binary) << outcome.out;
  expect_toned("a.png", "piped.png");
}

TEST_F(Batch, ASignalEndsTheWorkersFirstAndLeavesNoTemporaryFile) {
  noisy_image(2000, 1500).write_to_file((dir / "a.tif").c_str());
  for (const char* name : {"b.tif", "c.tif", "d.tif"}) {
    fs::copy_file(dir / "a.tif", dir / name);
  }
  const std::string pattern = (dir / "out" / "%s.png[compression=9]").string();
  const pid_t batch = fork();
  ASSERT_GE(batch, 0);
  if (batch == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string inputs[] = {(dir / "a.tif").string(), (dir / "b.tif").string(),
                                  (dir / "c.tif").string(), (dir / "d.tif").string()};
    execl(BRELMO_SIM, BRELMO_SIM, "-j", "2", inputs[0].c_str(), inputs[1].c_str(),
          inputs[2].c_str(), inputs[3].c_str(), "-o", pattern.c_str(), nullptr);
    _exit(127);
  }
  const auto temporary_files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      if (entry.path().filename().string().starts_with(".brelmo-")) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  };
  // Once a worker's temporary file is there, it is writing; only the batch
  // itself is told to stop, as a service manager would.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (temporary_files().empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(batch, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(batch, &status, 0), batch);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // The batch ends after its workers: nothing half-written is left behind.
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
  for (const auto& entry : fs::directory_iterator(dir / "out")) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(samples_of(entry.path().string()).columns, 2000);  // whole
  }
}

}  // namespace
}  // namespace brelmo::testing
