// brelmo_sim and Brelmo_pf as a user runs them: real files, exit statuses
// and standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_fixture.hpp"
#include "sim/picture.hpp"
#include "tests/reference.hpp"

namespace brelmo::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }

  Outcome run(const std::string& program, const std::string& arguments) const {
    const std::string command = program + " " + arguments + " >" + (dir / "out.txt").string() +
                                " 2>" + (dir / "err.txt").string() + " </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(dir / "out.txt"),
            read_text(dir / "err.txt")};
  }

  std::string path(const char* name) const { return (dir / name).string(); }

  static std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir;
};

TEST_F(Programs, RoundTripOfAPngWithAndWithoutMixing) {
  const sim::Picture input = random_picture(37, 23, 11);
  sim::write_png(input, path("in.png"));
  for (const bool mixing : {false, true}) {
    SCOPED_TRACE(mixing ? "mixing" : "toning");
    const Outcome outcome = run(
        BRELMO_SIM, path("in.png") + " -o " + path("out.png") + (mixing ? " --alphabits 0" : ""));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const sim::Picture output = sim::read_png(path("out.png"));
    ASSERT_EQ(output.columns, 37U);
    ASSERT_EQ(output.rows, 23U);
    EXPECT_EQ(output.alpha, input.alpha);
    for (std::size_t i = 0; i < input.red.size(); ++i) {
      const Toned t =
          reference_pixel(input.red[i], input.green[i], input.blue[i], input.alpha[i], mixing);
      ASSERT_EQ((Toned{output.red[i], output.green[i], output.blue[i]}), t) << "sample " << i;
    }
  }
}

TEST_F(Programs, TraceShowsEveryCallWithItsArgument) {
  sim::write_png(random_picture(3, 2), path("in.png"));
  const Outcome outcome =
      run(BRELMO_SIM, path("in.png") + " -o " + path("out.png") + " --trace - --width 2.5");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "Vok_BufferHeight\nVok_BufferWidth\nVok_GetRBuffer\nVok_GetGBuffer\nVok_GetBBuffer\n"
            "Vok_GetaBuffer\nVok_GetAlphabits\nVok_SetProgress R8 50\nVok_SetProgress I2 0\n"
            "Vok_SetRbuffer PLANE 3x2\nVok_SetGbuffer PLANE 3x2\nVok_SetBbuffer PLANE 3x2\n"
            "Vok_Refresh\n");
}

TEST_F(Programs, AFailedRunReportsTheErrorAndWritesNothing) {
  const Outcome refused =
      run(BRELMO_SIM, "-o " + path("out.png") + " --fail Vok_SetGbuffer --trace " + path("t"));
  EXPECT_NE(refused.status, 0);
  EXPECT_EQ(refused.err, "Brelmo_pf: error 0x80040200: The host refused Vok_SetGbuffer\n");
  EXPECT_FALSE(fs::exists(path("out.png")));
  EXPECT_TRUE(read_text(path("t")).ends_with(
      "Vok_SetRbuffer PLANE 320x320\nVok_SetGbuffer PLANE 320x320\n"));

  const Outcome overflow = run(BRELMO_SIM, "-o " + path("out.png") + " --height -2147483648");
  EXPECT_NE(overflow.status, 0);
  EXPECT_NE(overflow.err.find("error 0x8002000A: Overflow"), std::string::npos) << overflow.err;
  EXPECT_FALSE(fs::exists(path("out.png")));
}

TEST_F(Programs, BadInputGetsAClearErrorNotACrash) {
  std::ofstream(path("junk.png")) << "not a picture";
  for (const std::string& arguments :
       {path("missing.png"), path("junk.png"), std::string("--alphabits maybe")}) {
    const Outcome outcome = run(BRELMO_SIM, arguments + " -o " + path("out.png"));
    EXPECT_EQ(outcome.status, 2) << arguments;
    EXPECT_TRUE(outcome.err.starts_with("brelmo_sim: ")) << outcome.err;
  }
  EXPECT_FALSE(fs::exists(path("out.png")));
}

TEST_F(Programs, TheFilterAloneHasNoHost) {
  const Outcome outcome = run(BRELMO_PF, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("Brelmo_pf: error 0x80040154: Class not registered"))
      << outcome.err;
}

TEST(ReadPng, SixteenBitSamplesAreScaledAsAViewerShowsThem) {
  // A 2x1 16-bit grey picture without colour information: 0x8080, 0x1234.
  const unsigned char file[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00,
      0x00, 0x81, 0xd9, 0xfc, 0x15, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0x68, 0x68, 0x10, 0x32, 0x01, 0x00, 0x03, 0xdd, 0x01, 0x47, 0xc9, 0x34,
      0x03, 0x85, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  const std::string name = ::testing::TempDir() + "grey16.png";
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);
  const sim::Picture picture = sim::read_png(name);
  EXPECT_EQ(picture.red, (std::vector<std::uint8_t>{128, 18}));
  EXPECT_EQ(picture.green, picture.red);
  EXPECT_EQ(picture.blue, picture.red);
  EXPECT_EQ(picture.alpha, (std::vector<std::uint8_t>{255, 255}));
}

}  // namespace
}  // namespace brelmo::testing
