// brelmo_sim and Brelmo_pf as a user runs them: real files, exit statuses
// and standard error.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/files/read/picture_reader.hpp"
#include "sim/files/write/picture_writer.hpp"
#include "sim/host/picture_host.hpp"
#include "sim/picture/picture.hpp"
#include "tests/fifo_reader.hpp"
#include "tests/picture_samples.hpp"
#include "tests/program_outcome.hpp"
#include "tests/random_picture.hpp"
#include "tests/reference.hpp"
#include "tests/temp_dir.hpp"

namespace brelmo::testing {
namespace {

namespace fs = std::filesystem;

class Programs : public ::testing::Test {
 protected:
  // The program and its arguments are joined with one space, so each argument string must carry
  // its own separators and quoting; an empty argument string leaves only a trailing space after
  // the program.
  Outcome run(const std::string& program, const std::string& arguments) const {
    return run_command(program + " " + arguments, dir);
  }

  std::string path(const char* name) const { return scratch.file(name); }

  const TempDir scratch;
  // A reference into scratch: it is declared after scratch because members are initialised in
  // declaration order, and scratch must exist before its path is taken.
  const fs::path& dir = scratch.path();
};

TEST_F(Programs, RoundTripOfAPngWithAndWithoutMixing) {
  const sim::Picture input = random_picture<sim::Picture>(37, 23, 11);
  sim::write_picture(input, path("in.png"));
  // The host's alpha-bits as the command line words it: false is 0, true
  // is -1 (not 0).
  for (const auto& [alpha_bits, mixing] :
       {std::pair{"", false}, std::pair{" --alphabits 0", true},
        std::pair{" --alphabits false", true}, std::pair{" --alphabits true", false}}) {
    SCOPED_TRACE(alpha_bits);
    // Each alpha_bits entry starts with its own space, so it is appended directly; the empty entry
    // runs with no --alphabits option at all.
    const Outcome outcome = run(BRELMO_SIM, path("in.png") + " -o " + path("out.png") + alpha_bits);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Samples output = samples_of(path("out.png"));
    ASSERT_EQ(output.columns, 37);
    ASSERT_EQ(output.rows, 23);
    ASSERT_EQ(output.bands, 4);
    // The output samples are interleaved four bands per pixel, so pixel i starts at 4 * i; for
    // example, pixel 2 is bytes 8 to 11.
    for (std::size_t i = 0; i < input.red.size(); ++i) {
      const Toned t =
          reference_pixel(input.red[i], input.green[i], input.blue[i], input.alpha[i], mixing);
      const std::uint8_t* pixel = &output.values[4 * i];
      ASSERT_EQ((Toned{pixel[0], pixel[1], pixel[2]}), t) << "sample " << i;
      // The alpha band is expected back unchanged, whether or not it was mixed into the colours.
      ASSERT_EQ(pixel[3], input.alpha[i]) << "sample " << i;
    }
  }
}

TEST_F(Programs, TraceShowsEveryCallWithItsArgument) {
  sim::write_picture(random_picture<sim::Picture>(3, 2), path("in.png"));
  // With "-" the trace goes to standard output, so outcome.out holds it whole; the width answer
  // 2.5 is not whole, yet the planes written back are still the picture's 3x2.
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
  // Whatever member the host refuses, the refresh included: status 1, the
  // filter's one line, the run stopped at that member, and no file (not
  // even a temporary one) beside the trace.
  const auto only_the_logs_are_left = [this] {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // The trace and the two log names are the only ones allowed, so an out.png or a leftover
      // temporary file of any name fails here.
      EXPECT_TRUE(name == "t" || name == "out.txt" || name == "err.txt") << name;
    }
  };
  // Each host member is refused in turn, and every refusal must end the run at that member.
  for (const std::string& member : sim::host_members()) {
    SCOPED_TRACE(member);
    const Outcome refused =
        run(BRELMO_SIM, "-o " + path("out.png") + " --fail " + member + " --trace " + path("t"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Brelmo_pf: error 0x80040200: The host refused " + member + "\n");
    const std::string trace = read_bytes(path("t"));
    // The trace ends in a newline, so the search starts at size() - 2 to skip it and find the
    // newline before the last line; with a single line rfind gives npos, and npos + 1 wraps to 0,
    // taking the whole trace.
    const std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with(member)) << trace;
    only_the_logs_are_left();
  }

  // Answers the filter cannot use, as the command line words them.
  const std::pair<std::string, std::string> unusable[] = {
      {"--height -2147483648",
       "0x8002000A: Overflow: the picture's height -2147483648 gives no last index within the "
       "32-bit range"},
      {"--alphabits object",
       "0x80020005: Type mismatch: Vok_GetAlphabits answered an object, which is not a number"},
      {"--width text:12px",
       "0x80020005: Type mismatch: Vok_BufferWidth answered text \"12px\", which is not a number"},
  };
  for (const auto& [answer, error] : unusable) {
    SCOPED_TRACE(answer);
    // No input is named, so the run tones the default picture, as the test of the default picture
    // relies on.
    const Outcome outcome = run(BRELMO_SIM, "-o " + path("out.png") + " " + answer);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Brelmo_pf: error " + error + "\n");
    only_the_logs_are_left();
  }
}

TEST_F(Programs, TheFilterAloneHasNoHost) {
  // With no arguments the command is the program name and a trailing space.
  const Outcome outcome = run(BRELMO_PF, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("Brelmo_pf: error 0x80040154: Class not registered"))
      << outcome.err;
  EXPECT_TRUE(
      outcome.err.ends_with(". Start Brelmo_pf from the picture program, with a picture "
                            "open.\n"))
      << outcome.err;
}

TEST_F(Programs, EveryFormatInAndOut) {
  // Lossless files come back toned exactly; lossy ones keep their size; an
  // alpha channel goes out exactly when one came in and the format holds it.
  struct Format {
    const char* name;  // with the saver's options when written here
    bool lossless;
    bool holds_alpha;
  };
  // GIF is counted lossy here, so only PNG and TIFF get the exact per-pixel check.
  const Format formats[] = {{"png", true, true},   {"tif", true, true},  {"webp", false, true},
                            {"jpg", false, false}, {"gif", false, true}, {"heic", false, true},
                            {"avif", false, true}, {"jxl", false, true}};
  for (const int bands : {3, 4}) {
    const VImage original = random_image(24, 16, bands, 5);
    const std::string source = path("source.png");
    original.write_to_file(source.c_str());
    // The expected input is read from the picture in memory, not from the saved source file.
    const Samples input = samples_of(original);
    for (const Format& format : formats) {
      SCOPED_TRACE(std::string(format.name) + (bands == 4 ? " with alpha" : ""));
      const std::string out = path("out.") + format.name;
      const Outcome written = run(BRELMO_SIM, source + " -o " + out);
      ASSERT_EQ(written.status, 0) << written.err;
      // A successful run must also stay silent on standard error.
      EXPECT_EQ(written.err, "");
      const Samples output = samples_of(out);
      EXPECT_EQ(output.columns, 24);
      EXPECT_EQ(output.rows, 16);
      // GIF decodes with an alpha channel always.
      if (std::string(format.name) != "gif") {
        EXPECT_EQ(output.bands, bands == 4 && format.holds_alpha ? 4 : 3);
      }
      if (format.lossless) {
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 24; ++x) {
            // The expected tone is computed without mixing, as a run with no --alphabits option
            // tones.
            const Toned t = reference_pixel(input.at(x, y, 0), input.at(x, y, 1), input.at(x, y, 2),
                                            255, false);
            ASSERT_EQ((Toned{output.at(x, y, 0), output.at(x, y, 1), output.at(x, y, 2)}), t);
            if (bands == 4) {
              // The alpha band is checked only when the source had one, and only for lossless
              // formats.
              ASSERT_EQ(output.at(x, y, 3), input.at(x, y, 3));
            }
          }
        }
      }
      // And read back in, toned once more.
      const Outcome read = run(BRELMO_SIM, out + " -o " + path("again.png"));
      ASSERT_EQ(read.status, 0) << read.err;
      const Samples again = samples_of(path("again.png"));
      ASSERT_EQ(again.bands, output.bands);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
          const Toned t = reference_pixel(output.at(x, y, 0), output.at(x, y, 1),
                                          output.at(x, y, 2), 255, false);
          ASSERT_EQ((Toned{again.at(x, y, 0), again.at(x, y, 1), again.at(x, y, 2)}), t);
        }
      }
    }
  }
}

TEST_F(Programs, TheDefaultPictureMixesThroughItsFade) {
  // "--alphabits 0" means mixing, as in the first test's table, so the expected pixels below pass
  // true.
  const Outcome outcome = run(BRELMO_SIM, "-o " + path("mixed.png") + " --alphabits 0");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const sim::Picture original = sim::default_picture();
  const Samples mixed = samples_of(path("mixed.png"));
  ASSERT_EQ(mixed.columns, 600);
  ASSERT_EQ(mixed.bands, 4);
  for (const auto& [x, y] : {std::pair{300, 200}, std::pair{0, 0}, std::pair{150, 300}}) {
    // Samples are stored row after row 600 wide; for example, (150, 300) is index 300 * 600 + 150
    // = 180150.
    const std::size_t i = static_cast<std::size_t>(y * 600 + x);
    const Toned t = reference_pixel(original.red[i], original.green[i], original.blue[i],
                                    original.alpha[i], true);
    EXPECT_EQ((Toned{mixed.at(x, y, 0), mixed.at(x, y, 1), mixed.at(x, y, 2)}), t);
    EXPECT_EQ(mixed.at(x, y, 3), original.alpha[i]);
  }
}

TEST_F(Programs, TheUsersSaverOptionsReachTheFile) {
  // The embedded photograph, written with the program's own settings and
  // with the user's: a PNG with a palette, a JPEG of quality 20.
  start_vips();
  const auto write = [this](const std::string& name, const std::string& options) {
    // The options are written straight after the file name, inside the same quotes, so the
    // bracketed text stays one argument with the path.
    const Outcome outcome = run(BRELMO_SIM, "-o '" + path(name.c_str()) + options + "'");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return VImage::new_from_file(path(name.c_str()).c_str());
  };
  // A plain PNG written with the program's own settings must carry no palette bit depth.
  EXPECT_FALSE(write("default.png", "").get_typeof("palette-bit-depth") != 0);
  const VImage palette = write("palette.png", "[palette]");
  ASSERT_NE(palette.get_typeof("palette-bit-depth"), 0U);
  EXPECT_EQ(palette.get_int("palette-bit-depth"), 8);

  write("q20.jpg", "[Q=20]");
  write("default.jpg", "");
  // Integer arithmetic: the quality-20 file must be smaller than two thirds of the default one;
  // for example, a default of 30000 bytes allows the quality-20 file at most 19999.
  EXPECT_LT(fs::file_size(path("q20.jpg")) * 3 / 2, fs::file_size(path("default.jpg")));
}

TEST_F(Programs, AJpegLeavesTheAlphaChannelOutAndKeepsTheToneBeneathIt) {
  // JPEG holds no alpha channel: the toned colours go out as they are, not
  // flattened through the alpha (here 0, which would make them black).
  std::vector<std::uint8_t> samples;
  for (int i = 0; i < 16 * 16; ++i) {
    // Every pixel is the same colour, with alpha 0, so any pixel can be checked.
    samples.insert(samples.end(), {120, 80, 40, 0});
  }
  image_from(samples, 16, 16, 4)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .write_to_file(path("clear.png").c_str());
  const Outcome outcome =
      run(BRELMO_SIM, path("clear.png") + " -o '" + path("out.jpg") + "[Q=100]'");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Samples output = samples_of(path("out.jpg"));
  ASSERT_EQ(output.bands, 3);
  const Toned expected = reference_pixel(120, 80, 40, 0, false);
  for (const auto& [band, value] :
       {std::pair{0, expected.red}, std::pair{1, expected.green}, std::pair{2, expected.blue}}) {
    // The centre pixel (8, 8) is checked, away from the block edges.
    EXPECT_NEAR(output.at(8, 8, band), value, 2) << "band " << band;
  }
}

// A PNG whose header claims width x height pixels, with a few bytes of
// data: a decompression bomb's beginning.
void write_png_claiming(const std::string& name, std::uint32_t width, std::uint32_t height) {
  std::ofstream file(name, std::ios::binary);
  const auto big_endian = [&](std::uint32_t value) {
    // Writes the four bytes most significant first; for example, 200000 (0x00030D40) goes out as
    // 00 03 0D 40.
    for (const int shift : {24, 16, 8, 0}) {
      file << static_cast<char>((value >> shift) & 0xFF);
    }
  };
  const auto chunk = [&](const std::string& type_and_data) {
    // The chunk length excludes the four-byte type, so "IEND" gets length 0.
    big_endian(static_cast<std::uint32_t>(type_and_data.size() - 4));
    file << type_and_data;
    // As PNG requires, the CRC covers the type and data but not the length.
    big_endian(
        static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()),
                                           static_cast<uInt>(type_and_data.size()))));
  };
  std::string header = "IHDR";
  for (const std::uint32_t value : {width, height}) {
    for (const int shift : {24, 16, 8, 0}) {
      header += static_cast<char>((value >> shift) & 0xFF);
    }
  }
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  file << "\x89PNG\r\n\x1a\n";
  chunk(header);
  chunk(std::string("IDAT\x78\x9c\x63\x00\x00", 9));
  chunk("IEND");
}

TEST_F(Programs, UnusableInputOrOptionsAreToldInOneLineAndNothingIsWritten) {
  random_image(40, 30, 3).write_to_file(path("good.png").c_str());
  random_image(400, 300, 3).write_to_file(path("whole.jpg").c_str());
  const std::string bytes = read_bytes(path("whole.jpg"));
  // Keeping only the first half of the bytes gives a JPEG cut off mid-stream.
  std::ofstream(path("cut.jpg"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(path("notes.png")) << "not a picture\n";
  std::ofstream(path("picture.ppm")) << "P3\n1 1\n255\n0 0 0\n";
  write_png_claiming(path("bomb.png"), 200000, 200000);
  // A small JPEG whose frame header claims 12000 x 12000 pixels: fits in
  // memory (720 MB), but its few bytes cannot hold that picture.
  random_image(16, 16, 3).write_to_file(path("small.jpg").c_str());
  std::string jpeg = read_bytes(path("small.jpg"));
  // The first baseline frame marker; its height and width fields start five bytes in, two bytes
  // each, after the segment length and precision.
  const std::size_t frame = jpeg.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  jpeg.replace(frame + 5, 4, std::string("\x2e\xe0\x2e\xe0", 4));
  std::ofstream(path("bomb.jpg"), std::ios::binary) << jpeg;
  fs::create_directories(path("folder"));
  // One column wider than the 16383 that WebP holds, according to the expected message.
  random_image(16384, 2, 3).write_to_file(path("wide.png").c_str());

  const std::string good = path("good.png");
  const std::string out = path("out.png");
  // Each case pairs its arguments with a fragment that the one-line message must contain; status 2
  // marks these refusals, unlike the status 1 of a failed host run.
  const std::pair<std::string, std::string> cases[] = {
      {path("missing.png") + " -o " + out, "no such file"},
      {path("folder") + " -o " + out, "folder is a folder, not a picture"},
      {path("notes.png") + " -o " + out, "is not a picture file that brelmo_sim can read"},
      {path("picture.ppm") + " -o " + out, "is in a format that brelmo_sim does not read"},
      {path("cut.jpg") + " -o " + out, "is truncated or damaged"},
      {path("bomb.png") + " -o " + out, "is 200000 x 200000 pixels: toning it needs"},
      {path("bomb.jpg") + " -o " + out, "claims 12000 x 12000 pixels from"},
      {good + " -o " + path("nowhere/out.png"), "does not exist"},
      {good + " -o /sys/out.png", "cannot write /sys/out.png"},
      {good + " -o " + path("out.xyz"), "names no format brelmo_sim writes"},
      {good + " -o " + path("folder"), "it is a folder"},
      {path("wide.png") + " -o " + path("out.webp"), "holds at most 16383"},
      {good + " -o " + out + " --bogus", "--bogus"},
      {good + " -o " + out + " --fail Vok_Bogus", "Vok_Bogus"},
      {good + " -o " + out + " --alphabits", "--alphabits"},
      {good + " -o " + out + " --alphabits maybe", "--alphabits must be a number, empty, null"},
      {good + " -o " + out + " --trace " + path("nowhere/trace.txt"), "cannot write the trace"},
  };
  for (const auto& [arguments, reason] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = run(BRELMO_SIM, arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("brelmo_sim: ")) << outcome.err;
    EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
    // Exactly one newline means the error is one line.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(path("out.webp")));
  }
  // Nothing at all is left in the folders written to.
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Only an out.png is forbidden here; other files the test made itself, like good.png, stay.
    EXPECT_TRUE(entry.path().extension() != ".png" || entry.path().stem() != "out") << entry.path();
    EXPECT_FALSE(entry.path().filename().string().starts_with(".brelmo-")) << entry.path();
  }
}

// Standard output that cannot take a picture is refused before the input
// is read: the input here does not exist, and a run that read it would
// say so instead.
TEST_F(Programs, StandardOutputThatCannotTakeAPictureIsRefusedFirst) {
  int controller = -1;
  int terminal = -1;
  // A pseudo-terminal gives a real terminal device, so the third case can point standard output at
  // one; both ends stay open until every case has run.
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  const std::pair<std::string, std::string> cases[] = {
      {">&-", "cannot write standard output: it is closed"},
      {"1</dev/null", "cannot write standard output: it is open for reading only"},
      {std::string(">") + ttyname(terminal), "cannot write standard output: it is a terminal"},
  };
  for (const auto& [redirection, reason] : cases) {
    SCOPED_TRACE(redirection);
    // std::system is used here instead of run, so the test controls every redirection; "-o .png"
    // sends the picture to standard output, as the expected messages show, and the redirection
    // under test comes last.
    const std::string command = std::string(BRELMO_SIM) + " " + path("missing.png") +
                                " -o .png </dev/null 2>" + path("err.txt") + " " + redirection;
    const int status = std::system(command.c_str());
    const std::string err = read_bytes(path("err.txt"));
    // std::system returns a wait status, so the exit code is read only if the process exited
    // normally.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(err.starts_with("brelmo_sim: " + reason)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  close(controller);
  close(terminal);
}

// A FIFO as the output gets the whole picture and stays a FIFO; the run
// succeeds only when its reader took all of it. The toned picture is
// larger than a pipe holds, so a reader that leaves early is always seen.
TEST_F(Programs, AFifoAsTheOutputGetsTheWholePicture) {
  // Noise compresses poorly, so the PNG written is large; the check below expects more than 1 MiB
  // (1048576 bytes), well beyond what a pipe buffers.
  noisy_image(1000, 800).write_to_file(path("noisy.png").c_str());
  // The FIFO takes the output's name, so the program must write into it and not replace it with a
  // regular file.
  ASSERT_EQ(mkfifo(path("out.png").c_str(), 0600), 0);
  {
    // The reader is in place before the run, because opening a FIFO for writing blocks until a
    // reader opens it.
    FifoReader reader(path("out.png"));
    const Outcome outcome = run(BRELMO_SIM, path("noisy.png") + " -o " + path("out.png"));
    const std::string read = reader.finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_GT(read.size(), 1U << 20);
    std::ofstream(path("read.png"), std::ios::binary) << read;
    const Samples written = samples_of(path("read.png"));
    EXPECT_EQ(written.columns, 1000);
    EXPECT_EQ(written.rows, 800);
  }
  // This reader takes one byte and then leaves, as the size check below confirms, so the program's
  // later writes find no reader.
  FifoReader leaves_early(path("out.png"), 1);
  const Outcome outcome = run(BRELMO_SIM, path("noisy.png") + " -o " + path("out.png"));
  EXPECT_EQ(leaves_early.finish().size(), 1U);
  // A write that fails after the run has started gives status 1, not the 2 of a refused input or
  // option.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("cannot write " + path("out.png") + ": Broken pipe"),
            std::string::npos)
      << outcome.err;
  // Even after a failed write the output stays a FIFO, with no file put in its place.
  EXPECT_TRUE(fs::is_fifo(path("out.png")));
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".brelmo-")) << entry.path();
  }
}

}  // namespace
}  // namespace brelmo::testing
