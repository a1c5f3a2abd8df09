// brelmo_sim's command line beyond one picture: batches into a folder or
// a name pattern, pipes, --version, hints, and what is refused before any
// picture is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/files/base/memory_model.hpp"
#include "sim/files/read/input.hpp"
#include "sim/files/read/input_need.hpp"
#include "sim/program/next_to_start.hpp"
#include "sim/program/progress_display.hpp"
#include "sim/program/run_settings.hpp"
#include "sim/program/shown_text.hpp"
#include "sim/program/worker_records.hpp"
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
  // `weighed`: how many of the waiting pictures were weighed, in order.
  const struct {
    const char* what;
    std::vector<std::uint64_t> waiting;
    std::uint64_t in_use;
    bool any_at_work;
    std::optional<std::size_t> chosen;
    std::size_t weighed;
  } cases[] = {
      {"nothing at work: the first", {700, 200}, 0, false, 0, 1},
      {"the first that fits beside the work", {700, 200, 100}, 500, true, 1, 2},
      {"one that fills the budget exactly", {700, 200}, 300, true, 0, 1},
      {"none fits: all wait", {700, 200}, 900, true, std::nullopt, 2},
      {"more than the budget at work", {700, 200}, 1200, true, std::nullopt, 0},
      {"too large for the budget, with nothing at work", {2000}, 0, false, 0, 1},
      {"too large for the budget, beside work", {2000}, 10, true, std::nullopt, 1},
      {"nothing waiting", {}, 0, false, std::nullopt, 0},
  };
  for (const auto& [what, waiting, in_use, any_at_work, chosen, weighed] : cases) {
    SCOPED_TRACE(what);
    std::vector<std::size_t> asked;
    const auto need_of = [&](std::size_t place) {
      asked.push_back(place);
      return waiting.at(place);
    };
    EXPECT_EQ(sim::next_to_start(waiting.size(), need_of, in_use, any_at_work, kBudget), chosen);
    std::vector<std::size_t> in_order(weighed);
    std::iota(in_order.begin(), in_order.end(), std::size_t{0});
    EXPECT_EQ(asked, in_order);
  }
}

TEST(BatchMemory, APicturesNeedIsWeighedFromItsHeader) {
  const TempDir scratch;
  random_image(1000, 500, 3).write_to_file(scratch.file("a.png").c_str());
  constexpr std::uint64_t kProgram = sim::kProgramBytes;
  // The file's bytes are held while it is decoded.
  const std::uint64_t file = fs::file_size(scratch.file("a.png"));
  EXPECT_EQ(sim::memory_need(scratch.file("a.png")), 1000 * 500 * 6 + kProgram + file);
  // Brackets are part of a name, not options that would shrink it.
  fs::copy_file(scratch.file("a.png"), scratch.file("b.png[shrink=2]"));
  EXPECT_EQ(sim::memory_need(scratch.file("b.png[shrink=2]")),
            1000 * 500 * sim::kBytesPerPixel + kProgram + file);
  EXPECT_EQ(sim::memory_need(scratch.file("missing.png")), kProgram);
  EXPECT_EQ(sim::memory_need("-"), kProgram);
  // The metadata that the reader will parse weighs too, many times its bytes.
  vips::VImage with_xmp = random_image(1000, 500, 3).copy();
  const std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + std::string(500'000, ' ') + "</x:xmpmeta>";
  with_xmp.set(VIPS_META_XMP_NAME, nullptr, const_cast<char*>(packet.data()), packet.size());
  with_xmp.write_to_file(scratch.file("xmp.png").c_str());
  EXPECT_GE(sim::memory_need(scratch.file("xmp.png")),
            1000 * 500 * sim::kBytesPerPixel + kProgram + 10 * packet.size());
}

// The bytes this process has read so far, by any read call.
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return 0;
}

// A JPEG is weighed from its start: its header and every block the reader
// weighs come before its first scan. The batch reads no more of it.
TEST(BatchMemory, AJpegIsWeighedFromItsHeadAlone) {
  const TempDir scratch;
  const std::string name = scratch.file("long.jpg");
  random_image(1000, 500, 3).write_to_file(name.c_str());
  {
    std::ofstream(name, std::ios::binary | std::ios::app)
        << std::string(std::size_t{10} << 20, 'x');
  }
  const std::uint64_t before = bytes_read();
  const std::uint64_t need = sim::memory_need(name);
  const std::uint64_t read = bytes_read() - before;
  EXPECT_LT(read, std::uint64_t{1} << 20);
  // Weighed as the whole file would be: its run holds all its bytes.
  EXPECT_EQ(need,
            sim::picture_need(
                1000, 500, sim::Input::open(name, {}).walk().metadata_need + fs::file_size(name)));
}

TEST(WorkerRecords, RecordsArriveWholeHoweverThePipeCutsThem) {
  const std::string name = std::string("bad\n\001E\0\0\0\0x.jpg", 15);
  const std::string bytes =
      sim::encode_record(sim::RecordKind::kPicture,
                         sim::FieldWriter().text(name).text("out/x.jpg").bytes()) +
      sim::encode_record(sim::RecordKind::kEnd, sim::FieldWriter().number(2).number(1).bytes());
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    sim::RecordReader reader;
    std::vector<sim::Record> records;
    for (const std::string_view piece :
         {std::string_view(bytes).substr(0, cut), std::string_view(bytes).substr(cut)}) {
      reader.add(piece);
      while (std::optional<sim::Record> record = reader.next()) {
        records.push_back(std::move(*record));
      }
    }
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].kind, sim::RecordKind::kPicture);
    sim::FieldReader picture(records[0].payload);
    EXPECT_EQ(picture.text(), name);
    EXPECT_EQ(picture.text(), "out/x.jpg");
    EXPECT_TRUE(picture.done());
    EXPECT_EQ(records[1].kind, sim::RecordKind::kEnd);
    sim::FieldReader end(records[1].payload);
    EXPECT_EQ(end.number(), 2U);
    EXPECT_EQ(end.number(), 1U);
  }
  sim::RecordReader broken;
  broken.add(std::string("Z\1\0\0\0x", 6));
  EXPECT_THROW(broken.next(), std::runtime_error);
  EXPECT_THROW(sim::FieldReader("\5").text(), std::runtime_error);
}

TEST(WorkerRecords, SettingsReachTheWorkerAsTheyWereRead) {
  sim::RunSettings settings;
  settings.host.answers = {{"Vok_GetAlphabits", portable::Empty{}},
                           {"Vok_BufferHeight", -2.5},
                           {"Vok_BufferWidth", std::string("9\n")},
                           {"Vok_A", portable::Null{}},
                           {"Vok_B", true},
                           {"Vok_C", false},
                           {"Vok_D", portable::Object{}}};
  settings.host.refused = {"Vok_Refresh", "Vok_SetGbuffer"};
  settings.host.lend_planes = true;
  settings.write = {.quality = 37, .strip = true};
  settings.limits.max_pixels = 18446744073709551615U;
  settings.limits.max_metadata = 2'000'000;
  settings.show_times = true;
  const sim::RunSettings sent = sim::decode_settings(sim::encode_settings(settings));
  EXPECT_EQ(sent.host.answers.size(), settings.host.answers.size());
  for (const auto& [member, answer] : settings.host.answers) {
    SCOPED_TRACE(member);
    ASSERT_TRUE(sent.host.answers.contains(member));
    EXPECT_EQ(sent.host.answers.find(member)->second.index(), answer.index());
  }
  EXPECT_EQ(std::get<double>(sent.host.answers.find("Vok_BufferHeight")->second), -2.5);
  EXPECT_EQ(std::get<std::string>(sent.host.answers.find("Vok_BufferWidth")->second), "9\n");
  EXPECT_TRUE(std::get<bool>(sent.host.answers.find("Vok_B")->second));
  EXPECT_FALSE(std::get<bool>(sent.host.answers.find("Vok_C")->second));
  EXPECT_EQ(sent.host.refused, settings.host.refused);
  EXPECT_TRUE(sent.host.lend_planes);
  EXPECT_EQ(sent.write.quality, 37);
  EXPECT_TRUE(sent.write.strip);
  EXPECT_EQ(sent.limits.max_pixels, settings.limits.max_pixels);
  EXPECT_EQ(sent.limits.max_metadata, settings.limits.max_metadata);
  EXPECT_TRUE(sent.show_times);
}

// Every member of the settings reaches a worker, each given here a value
// other than its default. The structured bindings name every member: one
// added to these structs stops this test from compiling until it is given
// a value and compared, and then fails it until the record carries it.
TEST(WorkerRecords, EveryMemberOfTheSettingsSurvivesTheRecord) {
  sim::RunSettings settings;
  auto& [host, write, limits, show_times, trace_path] = settings;
  auto& [answers, refused, missing, swap_in, lend_planes] = host;
  auto& [quality, strip] = write;
  // The callbacks belong to the process that sets them: each run's own.
  auto& [max_pixels, check_extents, max_metadata, opened] = limits;
  answers = {{"Vok_BufferHeight", 21.5}};
  refused = {"Vok_Refresh"};
  missing = {"Vok_GetAlphabits", "Vok_SetGbuffer"};
  swap_in = portable::Array{{3, 2},
                            portable::Element::Other,
                            std::make_shared<std::vector<std::uint8_t>>(
                                std::vector<std::uint8_t>{0, 1, 2, 253, 254, 255})};
  lend_planes = true;
  quality = 37;
  strip = true;
  max_pixels = 18446744073709551615U;
  max_metadata = 2'000'000;
  show_times = true;
  trace_path = "calls\n.txt";

  const sim::RunSettings sent = sim::decode_settings(sim::encode_settings(settings));
  const auto& [sent_host, sent_write, sent_limits, sent_show_times, sent_trace_path] = sent;
  const auto& [sent_answers, sent_refused, sent_missing, sent_swap_in, sent_lend_planes] =
      sent_host;
  ASSERT_EQ(sent_answers.size(), 1U);
  EXPECT_EQ(std::get<double>(sent_answers.at("Vok_BufferHeight")), 21.5);
  EXPECT_EQ(sent_refused, refused);
  EXPECT_EQ(sent_missing, missing);
  ASSERT_TRUE(sent_swap_in.has_value());
  const auto& [extents, element, bytes] = *swap_in;
  const auto& [sent_extents, sent_element, sent_bytes] = *sent_swap_in;
  EXPECT_EQ(sent_extents, extents);
  EXPECT_EQ(sent_element, element);
  ASSERT_NE(sent_bytes, nullptr);
  EXPECT_EQ(*sent_bytes, *bytes);
  EXPECT_EQ(sent_lend_planes, lend_planes);
  const auto& [sent_quality, sent_strip] = sent_write;
  EXPECT_EQ(sent_quality, quality);
  EXPECT_EQ(sent_strip, strip);
  const auto& [sent_max_pixels, sent_check_extents, sent_max_metadata, sent_opened] = sent_limits;
  EXPECT_EQ(sent_max_pixels, max_pixels);
  EXPECT_EQ(sent_max_metadata, max_metadata);
  EXPECT_EQ(sent_show_times, show_times);
  EXPECT_EQ(sent_trace_path, trace_path);
}

TEST(ShownText, EveryByteATerminalActsOnIsEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.jpg", "plain name.jpg"},
      {"tab\tline\ncr\r", "tab\\tline\\ncr\\r"},
      {"\x1B[2J\x01", "\\033[2J\\001"},
      {"del\x7F", "del\\177"},
      // C1 controls, CSI among them, as UTF-8 and as raw bytes.
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B"
       "2J"},
      {"\xC2\x80\xC2\x85\xC2\x9F", "\\xC2\\x80\\xC2\\x85\\xC2\\x9F"},
      {"\x9B"
       "2J\x80\x9F",
       "\\x9B"
       "2J\\x80\\x9F"},
      // Printable beyond ASCII stays as it is; what is not UTF-8 does not.
      {"caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC", "caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC"},
      {"\xFF\xC3", "\\xFF\\xC3"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      // Four bytes: from U+10000 to U+10FFFF, nothing overlong or beyond.
      {"\xF0\x9F\x98\x80 \xF1\x80\x80\x80 \xF4\x8F\xBF\xBF",
       "\xF0\x9F\x98\x80 \xF1\x80\x80\x80 \xF4\x8F\xBF\xBF"},
      {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
      // Each continuation byte from 0x80 to 0xBF, and no other.
      {"\xC3\x80 \xC3\xBF \xE2\x80\x94 \xE0\xA4\x85",
       "\xC3\x80 \xC3\xBF \xE2\x80\x94 \xE0\xA4\x85"},
      {"\xC3\x7F", "\\xC3\\177"},
      {"\xC3\xC0", "\\xC3\\xC0"},
      {"\xE2\x82x", "\\xE2\\x82x"},
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},  // overlong
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(escaped);
    EXPECT_EQ(sim::shown(text), escaped);
  }
  // A text cut inside a character ends there, whatever bytes follow the cut.
  EXPECT_EQ(sim::shown(std::string_view("\xF0\x9F\x98\x80", 3)), "\\xF0\\x9F\\x98");
}

// The bar of one picture's run on a terminal, drawn into a pseudo-terminal
// that stands in for standard error. After each clear the next line is
// drawn at once, however soon it comes.
TEST(ProgressBar, EachPhaseAndPercentIsABarOfFortyColumns) {
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 24;
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, &size), 0);
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(terminal, STDERR_FILENO);
  {
    sim::TerminalProgress progress;
    const std::pair<const char*, double> shown[] = {
        {"Reading", 10},  {"Reading", 20}, {"Toning", 20},  // a new phase at the same percent
        {"Toning", 0.2},                                    // below one percent
        {"Writing", 250},                                   // never beyond 100
        {"Writing", 100},                                   // the same line again: not drawn
        {"Reading", 100},
    };
    for (const auto& [phase, percent] : shown) {
      progress.show(phase, percent);
      progress.clear();
    }
  }
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(terminal);
  std::string drawn;
  char buffer[4096];
  for (ssize_t got = 0; (got = read(controller, buffer, sizeof buffer)) > 0;) {
    drawn.append(buffer, static_cast<std::size_t>(got));
  }
  close(controller);
  const auto line = [](const char* phase, int marks, const char* percent) {
    return "\r" + std::string(phase) + " [" + std::string(static_cast<std::size_t>(marks), '#') +
           std::string(static_cast<std::size_t>(40 - marks), ' ') + "] " + percent +
           "\033[K\r\033[K";
  };
  EXPECT_EQ(drawn, line("Reading", 4, " 10%") + line("Reading", 8, " 20%") +
                       line("Toning ", 8, " 20%") + line("Toning ", 0, "  0%") +
                       line("Writing", 40, "100%") + line("Reading", 40, "100%"));
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir / "out"); }

  // brelmo_sim run in the test's folder, standard input from `input`.
  Outcome run(const std::string& arguments, const std::string& input = "/dev/null") const {
    return run_command("cd " + dir.string() + " && " BRELMO_SIM " " + arguments, dir, input);
  }

  // brelmo_sim run in the test's folder on a terminal (a pseudo-terminal
  // of 200 columns): its status, what it drew there, and how long it ran.
  struct Drawn {
    int status = -1;
    std::string text;
    double seconds = 0;
  };
  Drawn run_on_terminal(const std::vector<std::string>& arguments) const {
    winsize size{};
    size.ws_col = 200;
    size.ws_row = 24;
    int terminal = -1;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
      std::vector<char*> argv{const_cast<char*>(BRELMO_SIM)};
      for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
      }
      argv.push_back(nullptr);
      if (chdir(dir.c_str()) == 0) {
        execv(BRELMO_SIM, argv.data());
      }
      _exit(127);
    }
    Drawn drawn;
    if (child < 0) {
      return drawn;
    }
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(terminal, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;  // EIO once the program is gone
      }
      drawn.text.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    drawn.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    drawn.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return drawn;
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

  const TempDir scratch;
  const fs::path dir = scratch.path();
};

TEST_F(Batch, AFolderOrANamePatternGetsEachPictureItsOwnFile) {
  make({"a.png", "b.tif", "c.png"});
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"-o out/", {"out/a.png", "out/b.tif", "out/c.png"}},
      {"-o 'out/%s-toned.png'", {"out/a-toned.png", "out/b-toned.png", "out/c-toned.png"}},
      {"--output='out/%s.png[compression=9]' -j 1", {"out/a.png", "out/b.png", "out/c.png"}},
      // Every %s is the name, not the first alone.
      {"-o 'out/%s-%s.png'", {"out/a-a.png", "out/b-b.png", "out/c-c.png"}},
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
      {"a.png --quality 101", "--quality must be a whole number from 1 to 100 (got 101)"},
      {"a.png -j 0", "--jobs must be a whole number from 1 to 1024 (got 0)"},
      {"a.png b.png -j 2x -o out/", "--jobs must be a whole number from 1 to 1024 (got 2x)"},
      // Checked once, before any worker starts, however many inputs.
      {"a.png b.png -o out/ --alphabits bogus",
       "--alphabits must be a number, empty, null, true, false, object or text:... (got bogus)"},
      {"a.png b.png -o out/ --fail Vok_Bogus", "--fail must name a member of the host"},
      {"a.png b.png -o 'out/%s.jpg[Q=900]'", "cannot write out/a.jpg: the options [Q=900]"},
      {"a.png b.png -o 'out/%s.jpg' -q 0", "--quality must be a whole number from 1 to 100"},
      // A pattern's %s stays in the pattern's folder.
      {"...png b.png -o 'out/%s.png'", "its name without the extension, .., would lead out"},
      {"..png -o 'out/%s.png'", "its name without the extension, ., would lead out"},
      {"sub/ a.png -o out/", "sub/ is a folder, not a picture"},
      {"sub", "sub is a folder, not a picture"},
      // One rule for standard output: an extension of letters and digits.
      {"a.png -o .jp_g", "cannot write .jp_g: its extension names no format"},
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

TEST_F(Batch, NumbersOutOfRangeAreToldInOrdinaryNumbers) {
  // 0 is no bound at all: never taken for one.
  for (const char* option : {"--max-pixels", "--max-metadata"}) {
    for (const char* value : {"0", "-5", "lots", "1e6", "18446744073709551616"}) {
      SCOPED_TRACE(std::string(option) + " " + value);
      const Outcome outcome = run(std::string("a.png b.png -o out/ ") + option + " " + value);
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.err, std::string("brelmo_sim: ") + option +
                                 " must be a whole number from 1 to 18446744073709551615 (got " +
                                 value + ")\n");
    }
  }
}

TEST_F(Batch, NoFileNameCanForgeAWorkersReport) {
  make({"a.png"});
  // What a worker reporting in lines would have taken for a picture's end.
  const std::string bad = "bad\n\001end 0\nx.jpg";
  std::ofstream(dir / bad) << "not a picture\n";
  for (const std::string& inputs : {"'" + bad + "' a.png", "a.png '" + bad + "'"}) {
    SCOPED_TRACE(inputs);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    const Outcome outcome = run(inputs + " -o out/");
    EXPECT_EQ(outcome.status, 2);
    ASSERT_EQ(lines_in(outcome.err), 2) << outcome.err;
    EXPECT_TRUE(
        outcome.err.starts_with("brelmo_sim: bad\\n\\001end 0\\nx.jpg is not a picture file"))
        << outcome.err;
    EXPECT_NE(outcome.err.find("\nbrelmo_sim: 1 of 2 pictures failed, 1 toned"), std::string::npos)
        << outcome.err;
    expect_toned("a.png", "out/a.png");
  }
  // Such names are toned and written under their own names.
  const std::string odd = "we\nird\001\xff";
  fs::copy_file(dir / "a.png", dir / (odd + ".png"));
  make({"b.png"});
  const Outcome toned = run("'" + odd + ".png' b.png -o 'out/%s-toned.png'");
  ASSERT_EQ(toned.status, 0) << toned.err;
  EXPECT_EQ(toned.err, "");
  expect_toned("a.png", "out/" + odd + "-toned.png");
  expect_toned("b.png", "out/b-toned.png");
  // Bytes that a terminal acts on: CSI as UTF-8 and as a byte, DEL.
  const std::string csi =
      "c\xC2\x9B"
      "2J\x9B"
      "2J\x7F.jpg";
  std::ofstream(dir / csi) << "not a picture\n";
  const Outcome escaped = run("'" + csi + "' a.png -o out/");
  EXPECT_EQ(escaped.status, 2);
  EXPECT_TRUE(
      escaped.err.starts_with("brelmo_sim: c\\xC2\\x9B"
                              "2J\\x9B"
                              "2J\\177.jpg is not a picture file"))
      << escaped.err;
}

TEST_F(Batch, AnInputNameIsOnlyAName) {
  make({"p.png"});
  fs::copy_file(dir / "p.png", dir / "q.png[shrink=2]");
  const Outcome missing = run("'p.png[shrink=2]' -o out/p.png");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "brelmo_sim: cannot read p.png[shrink=2]: no such file\n");
  const Outcome named = run("'q.png[shrink=2]' -o out/q.png");
  ASSERT_EQ(named.status, 0) << named.err;
  expect_toned("p.png", "out/q.png");
}

TEST_F(Batch, WorkersTakeTheSettingsOfTheCommandLine) {
  random_image(16, 9, 3).write_to_file((dir / "a.jpg").c_str());
  random_image(15, 9, 3, 2).write_to_file((dir / "b.jpg").c_str());
  ASSERT_EQ(run("a.jpg -o plain.jpg").status, 0);
  // A batch writes what a run of the picture alone writes, options and all.
  for (const char* options : {"--strip", "-q 20", "--strip -q 30"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(run(std::string("a.jpg -o alone.jpg ") + options).status, 0);
    const Outcome batch = run(std::string("a.jpg b.jpg -o 'out/%s.jpg' ") + options);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(read_bytes(dir / "out/a.jpg"), read_bytes(dir / "alone.jpg"));
    EXPECT_NE(read_bytes(dir / "out/a.jpg"), read_bytes(dir / "plain.jpg"));
  }
}

TEST_F(Batch, OnATerminalOneLineFollowsThePicturesAsManyAtOnceAsAsked) {
  // The first picture's name is on the first line drawn: the bytes in it
  // that a terminal acts on (CSI, DEL) are escaped there too.
  const std::string first = "a\x9B\x7F.png";
  for (const std::string& name :
       {first, std::string("b.png"), std::string("c.png"), std::string("d.png")}) {
    noisy_image(700, 500).write_to_file((dir / name).c_str());
  }
  const Drawn drawn = run_on_terminal({"-j", "1", first, "b.png", "c.png", "d.png", "-o", "out/"});
  ASSERT_EQ(drawn.status, 0) << drawn.text;
  EXPECT_NE(drawn.text.find("| a\\x9B\\177.png "), std::string::npos) << drawn.text;
  EXPECT_EQ(drawn.text.find_first_of("\x7F\x9B"), std::string::npos) << drawn.text;
  // Each redraw begins at the line's start; it shows one picture at work
  // at most, and is never the line already shown.
  std::size_t redraws = 0;
  std::string previous;
  std::size_t from = 0;
  for (std::size_t at = drawn.text.find('\r'); at != std::string::npos;
       at = drawn.text.find('\r', from)) {
    from = at + 1;
    const std::size_t end = std::min(drawn.text.find('\r', from), drawn.text.size());
    std::string line = drawn.text.substr(from, end - from);
    if (line.find("pictures done") == std::string::npos) {
      continue;
    }
    ++redraws;
    line.erase(std::min(line.find('\033'), line.size()));
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_LE(std::count(line.begin(), line.end(), '|'), 1) << line;
    EXPECT_NE(line, previous);
    previous = line;
  }
  EXPECT_GE(redraws, 1U) << drawn.text;
  // At most five a second, the first at once.
  EXPECT_LE(redraws, static_cast<std::size_t>(drawn.seconds * 5) + 1) << drawn.seconds << " s";
}

TEST_F(Batch, ALineTooLongForTheTerminalIsCutBetweenCharacters) {
  // 200 columns: the line's 199th byte falls inside an "é".
  const std::string name = "x" + [] {
    std::string accents;
    for (int i = 0; i < 100; ++i) {
      accents += "\xC3\xA9";
    }
    return accents;
  }() + ".png";
  make({name, "b.png"});
  const Drawn drawn = run_on_terminal({"-j", "1", name, "b.png", "-o", "out/"});
  ASSERT_EQ(drawn.status, 0) << drawn.text;
  EXPECT_NE(drawn.text.find("| x\xC3\xA9"), std::string::npos) << drawn.text;
  EXPECT_EQ(drawn.text.find("\xC3\033"), std::string::npos) << drawn.text;
}

// One picture, no -o: written to toned.png, a bar following its phases, and
// every message on a line of its own rather than run on from the bar.
TEST_F(Batch, OnATerminalOnePicturesBarGivesWayToWhatIsSaid) {
  noisy_image(700, 500).write_to_file((dir / "a.png").c_str());
  const std::regex bar("\r(Reading|Toning|Writing) +\\[([# ]*)\\] +([0-9]+)%\x1B\\[K");
  const auto expect_bars = [&](const std::string& text) {
    std::size_t bars = 0;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), bar);
         match != std::sregex_iterator(); ++match) {
      ++bars;
      SCOPED_TRACE(match->str(0).substr(1));
      const std::string filled = (*match)[2];
      const int percent = std::stoi((*match)[3]);
      EXPECT_LE(percent, 100);
      ASSERT_EQ(filled.size(), 40U);
      const auto marks = static_cast<int>(filled.find_last_of('#') + 1);
      EXPECT_EQ(std::count(filled.begin(), filled.end(), '#'), marks);
      // Reading and writing count in whole percents; the filter's own, in
      // fractions of one.
      EXPECT_GE(marks, percent * 40 / 100);
      EXPECT_LE(marks, (*match)[1] == "Toning" ? std::min(percent + 1, 100) * 40 / 100
                                               : percent * 40 / 100);
    }
    EXPECT_GE(bars, 1U) << text;
  };

  const Drawn timed = run_on_terminal({"a.png", "--times"});
  ASSERT_EQ(timed.status, 0) << timed.text;
  expect_toned("a.png", "toned.png");
  expect_bars(timed.text);
  EXPECT_TRUE(std::regex_search(
      timed.text, std::regex("\r\x1B\\[Kbrelmo_sim: times: reading [0-9.]+ s toning [0-9.]+ s "
                             "writing [0-9.]+ s\r\n$")))
      << timed.text;

  const Drawn failed = run_on_terminal({"a.png", "-o", "out/a.png", "--fail", "Vok_SetGbuffer"});
  EXPECT_EQ(failed.status, 1) << failed.text;
  expect_bars(failed.text);
  EXPECT_TRUE(failed.text.ends_with(
      "\r\x1B[KBrelmo_pf: error 0x80040200: The host refused Vok_SetGbuffer\r\n"))
      << failed.text;
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:") && std::stol(line.substr(5)) == parent) {
        children.push_back(static_cast<pid_t>(std::stol(name)));
      }
    }
  }
  return children;
}

// Whether a process has ended (a zombie until its parent reaps it) or is gone.
bool ended_or_gone(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return true;
  }
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || line.substr(name_end + 2, 1) == "Z";
}

TEST_F(Batch, AFullDiskStopsTheBatchAndIsToldOnce) {
  noisy_image(300, 200).write_to_file((dir / "a.png").c_str());
  for (const char* name : {"b.png", "c.png", "d.png", "e.png"}) {
    fs::copy_file(dir / "a.png", dir / name);
  }
  // A single picture to a full standard output: the filter's line, with
  // the cause in words.
  const Outcome piped =
      run_command("cd " + dir.string() + " && (" BRELMO_SIM " a.png -o .png >/dev/full)", dir);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err,
            "Brelmo_pf: error 0x80004005: The host could not show the picture: cannot write "
            "standard output: No space left on device\n");

  if (geteuid() != 0) {
    GTEST_SKIP() << "a small file system to fill needs root";
  }
  // Room for one picture, not two.
  ASSERT_EQ(run("a.png -o alone.png").status, 0);
  const std::uintmax_t picture = fs::file_size(dir / "alone.png");
  const std::string size = "size=" + std::to_string((picture * 3 / 2 + 4095) / 4096 * 4) + "k";
  fs::create_directories(dir / "full");
  if (mount("tmpfs", (dir / "full").c_str(), "tmpfs", 0, size.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path folder;
    ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
  } unmount{dir / "full"};
  const Outcome outcome = run("-j 1 a.png b.png c.png d.png e.png -o full/");
  EXPECT_EQ(outcome.status, 2);
  ASSERT_EQ(lines_in(outcome.err), 6) << outcome.err;
  // Those not started each by name, to be run again.
  EXPECT_TRUE(outcome.err.starts_with(
      "brelmo_sim: b.png: Brelmo_pf: error 0x80004005: The host could not show the picture: "
      "cannot write full/b.png: No space left on device\n"
      "brelmo_sim: the disk is full: 3 of 5 pictures not started\n"
      "brelmo_sim: c.png: not started\n"
      "brelmo_sim: d.png: not started\n"
      "brelmo_sim: e.png: not started\n"
      "brelmo_sim: 1 of 5 pictures failed, 1 toned, 3 not started in "))
      << outcome.err;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(dir / "full")) {
    written.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(written, std::vector<std::string>{"a.png"});

  // Told once while another picture is still at work: that one's input, a
  // FIFO, is fed only once the pictures not started have been told.
  fs::remove(dir / "full" / "a.png");
  ASSERT_EQ(mkfifo((dir / "slow.png").c_str(), 0600), 0);
  const pid_t batch = fork();
  ASSERT_GE(batch, 0);
  if (batch == 0) {
    const int err = open((dir / "said.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    if (chdir(dir.c_str()) == 0) {
      execl(BRELMO_SIM, BRELMO_SIM, "-j", "2", "slow.png", "a.png", "b.png", "c.png", "d.png", "-o",
            "full/", nullptr);
    }
    _exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_bytes(dir / "said.txt").find("d.png: not started\n") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ofstream(dir / "slow.png") << "not a picture\n";
  int status = 0;
  ASSERT_EQ(waitpid(batch, &status, 0), batch);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  const std::string said = read_bytes(dir / "said.txt");
  EXPECT_EQ(lines_in(said), 6) << said;
  EXPECT_TRUE(said.starts_with(
      "brelmo_sim: b.png: Brelmo_pf: error 0x80004005: The host could not show the picture: "
      "cannot write full/b.png: No space left on device\n"
      "brelmo_sim: the disk is full: 2 of 5 pictures not started\n"
      "brelmo_sim: c.png: not started\n"
      "brelmo_sim: d.png: not started\n"
      "brelmo_sim: slow.png is not a picture file"))
      << said;
  EXPECT_NE(said.find("\nbrelmo_sim: 2 of 5 pictures failed, 1 toned, 2 not started in "),
            std::string::npos)
      << said;
}

// The worker toning b.png is killed outright once it has begun to write,
// as the out-of-memory killer ends a process, through the workers' test
// hook: deterministic, where a signal from outside would race the write.
TEST_F(Batch, AKilledWorkerFailsItsPictureAndLeavesNothingBehind) {
  make({"a.png", "b.png", "c.png"});
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    const Outcome outcome = run_command("cd " + dir.string() +
                                            " && BRELMO_SIM_TEST_KILLED_WRITING=b.png " BRELMO_SIM
                                            " a.png b.png c.png -o out/ -j " +
                                            jobs,
                                        dir);
    EXPECT_EQ(outcome.status, 2);
    ASSERT_EQ(lines_in(outcome.err), 2) << outcome.err;
    EXPECT_TRUE(
        outcome.err.starts_with("brelmo_sim: b.png: the worker toning it was killed by "
                                "SIGKILL, as the out-of-memory killer does\n"
                                "brelmo_sim: 1 of 3 pictures failed, 2 toned in "))
        << outcome.err;
    expect_toned("a.png", "out/a.png");
    expect_toned("c.png", "out/c.png");
    // Its temporary file is gone with it.
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      written.push_back(entry.path().filename().string());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.png", "c.png"}));
  }
}

// No descriptors left for a worker's pipes (the batch's own taken, and
// room for five more): each picture fails in its line, and the batch ends.
TEST_F(Batch, APictureWhoseWorkerCannotStartFailsAlone) {
  make({"a.png", "b.png"});
  const Outcome outcome = run_command(
      "cd " + dir.string() +
          " && exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && prlimit --nofile=8 " BRELMO_SIM
          " a.png b.png -o out/ -j 2",
      dir);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_TRUE(
      outcome.err.starts_with("brelmo_sim: a.png: cannot start a worker: Too many open "
                              "files\n"
                              "brelmo_sim: b.png: cannot start a worker: Too many open "
                              "files\n"
                              "brelmo_sim: 2 of 2 pictures failed, 0 toned in "))
      << outcome.err;
  EXPECT_EQ(lines_in(outcome.err), 3) << outcome.err;
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// What a worker prints outside any picture, here libvips's report as it
// ends (VIPS_LEAK), is told as it is, not as a picture's.
TEST_F(Batch, WhatAWorkerSaysBetweenPicturesNamesNone) {
  make({"a.png", "b.png"});
  const Outcome outcome = run_command(
      "cd " + dir.string() + " && VIPS_LEAK=1 " BRELMO_SIM " a.png b.png -o out/ -j 2", dir);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::size_t reports = 0;
  std::istringstream lines(outcome.err);
  for (std::string line; std::getline(lines, line);) {
    reports += line.starts_with("brelmo_sim: memory: high-water mark ") ? 1 : 0;
  }
  EXPECT_EQ(reports, 2U) << outcome.err;  // one from each worker
  EXPECT_EQ(outcome.err.find(".png: "), std::string::npos) << outcome.err;
  expect_toned("a.png", "out/a.png");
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
  // The photo options first, the host's answers in a section of their own,
  // in words rather than the parser's notation.
  const std::size_t host = help.out.find("Host simulation");
  ASSERT_NE(host, std::string::npos) << help.out;
  for (const char* option : {"--alphabits", "--height", "--width", "--fail", "--trace"}) {
    EXPECT_GT(help.out.find(option), host) << option;
  }
  EXPECT_LT(help.out.find("--strip"), host);
  for (const char* jargon : {"UINT", "TEXT", "[1 - ", "INT:"}) {
    EXPECT_EQ(help.out.find(jargon), std::string::npos) << jargon << "\n" << help.out;
  }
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
  const auto temporary_files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      if (entry.path().filename().string().starts_with(".brelmo-")) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  };
  const fs::path said = dir / "said.txt";
  // As a service manager stops it, and as a closed terminal does; then to
  // the whole process group, workers and all, as Ctrl-C and a service
  // manager that ends every process of a service do.
  const struct {
    int signal;
    bool group;
    bool worker_only = false;
  } cases[] = {{SIGTERM, false},
               {SIGHUP, false},
               {SIGINT, true},
               {SIGTERM, true},
               // A worker first: a service manager signals each process in turn.
               {SIGTERM, false, true}};
  for (const auto& [signal, group, worker_only] : cases) {
    SCOPED_TRACE(std::string(strsignal(signal)) + (group ? " to the group" : "") +
                 (worker_only ? " to a worker" : ""));
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    const pid_t batch = fork();
    ASSERT_GE(batch, 0);
    if (batch == 0) {
      setpgid(0, 0);
      const int null = open("/dev/null", O_WRONLY);
      const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      const std::string inputs[] = {(dir / "a.tif").string(), (dir / "b.tif").string(),
                                    (dir / "c.tif").string(), (dir / "d.tif").string()};
      execl(BRELMO_SIM, BRELMO_SIM, "-j", "2", inputs[0].c_str(), inputs[1].c_str(),
            inputs[2].c_str(), inputs[3].c_str(), "-o", pattern.c_str(), nullptr);
      _exit(127);
    }
    // Once a worker's temporary file is there, it is writing; only the
    // batch itself is told to stop.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (temporary_files().empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<pid_t> workers = children_of(batch);
    ASSERT_FALSE(workers.empty());
    int status = 0;
    if (group) {
      // The batch held while the signal ends its workers, so that it finds
      // their ends and its own signal at once, whatever the machine's load.
      kill(batch, SIGSTOP);
      ASSERT_EQ(waitpid(batch, &status, WUNTRACED), batch);
      kill(-batch, signal);
      for (const pid_t worker : workers) {
        while (!ended_or_gone(worker) && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      kill(batch, SIGCONT);
    } else {
      kill(worker_only ? workers.front() : batch, signal);
    }
    ASSERT_EQ(waitpid(batch, &status, 0), batch);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    // Said once, as the batch's end, not as a failure of each picture.
    const std::string err = read_bytes(said);
    std::smatch told;
    EXPECT_TRUE(
        std::regex_match(err, told,
                         std::regex(std::string("brelmo_sim: stopped by SIG") +
                                    sigabbrev_np(signal) + ": ([0-4]) of 4 pictures toned\n")))
        << err;
    // The batch ends after its workers: none is left, nor anything
    // half-written.
    for (const pid_t worker : workers) {
      EXPECT_NE(kill(worker, 0), 0) << "worker " << worker << " still runs";
      if (kill(worker, 0) == 0) {
        kill(worker, SIGKILL);
      }
    }
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(samples_of(entry.path().string()).columns, 2000);  // whole
      ++written;
    }
    // Never more toned than written: a picture whose worker the signal
    // ended is not among them, even one it had just written.
    if (told.size() == 2) {
      EXPECT_LE(std::stoul(told[1]), written) << err;
    }
  }
}

}  // namespace
}  // namespace brelmo::testing
