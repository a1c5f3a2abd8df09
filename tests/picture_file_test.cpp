// Reading a picture file into what the host holds: upright, 8-bit sRGB
// planes and an alpha plane, whatever kind of picture the file holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "sim/files/read/picture_reader.hpp"
#include "sim/picture/picture.hpp"
#include "tests/picture_samples.hpp"
#include "tests/program_outcome.hpp"
#include "tests/temp_dir.hpp"

namespace brelmo::testing {
namespace {

// Where the picture's planes differ from the expected samples by more
// than the tolerance (empty when they do not).
std::string difference(const sim::Picture& picture, const Samples& expected, int tolerance) {
  // The size is compared first and returns at once, because the loops below index every plane by
  // the expected columns and rows; a 48 x 64 picture against 64 x 48 samples gives "size 48x64".
  if (picture.columns != static_cast<std::size_t>(expected.columns) ||
      picture.rows != static_cast<std::size_t>(expected.rows)) {
    return "size " + std::to_string(picture.columns) + "x" + std::to_string(picture.rows);
  }
  // Four expected bands means the samples carry alpha, so grey with alpha counts as having alpha
  // only after grey_to_rgb has made it four bands.
  if (picture.has_alpha != (expected.bands == 4)) {
    return picture.has_alpha ? "an alpha channel appeared" : "the alpha channel was lost";
  }
  for (int y = 0; y < expected.rows; ++y) {
    for (int x = 0; x < expected.columns; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * expected.columns + x);
      // All four planes are read for every pixel, including alpha when has_alpha is false, so a
      // picture without alpha must still hold a full alpha plane.
      const int actual[] = {picture.red[i], picture.green[i], picture.blue[i], picture.alpha[i]};
      for (int band = 0; band < 4; ++band) {
        // Bands the samples lack are wanted at 255: three-band samples require an opaque alpha
        // plane.
        const int wanted = band < expected.bands ? expected.at(x, y, band) : 255;
        // The tolerance is the largest difference allowed per sample: with tolerance 2, an actual
        // 130 against a wanted 127 differs by 3 and is reported.
        if (std::abs(actual[band] - wanted) > tolerance) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") band " +
                 std::to_string(band) + ": " + std::to_string(actual[band]) + ", expected " +
                 std::to_string(wanted);
        }
      }
    }
  }
  return "";
}

// Band 0 is repeated three times as red, green and blue; with two bands, band 1 is appended as
// alpha, so 1 band becomes 3 and 2 become 4.
VImage grey_to_rgb(const VImage& image) {
  const VImage grey = image.extract_band(0);
  const VImage rgb = grey.bandjoin(grey).bandjoin(grey);
  return image.bands() == 2 ? rgb.bandjoin(image.extract_band(1)) : rgb;
}

// Colours a CMYK printer can make, so that the trip there and back is
// near enough to tell a conversion from reading the inks as RGB.
VImage soft_colours() {
  // Each sample v becomes v * 0.35 + 80 before truncating to 8 bits, so 0 maps to 80 and 255 to
  // 169. The sRGB interpretation tells icc_transform what the samples are.
  return (random_image(9, 6, 3, 7).cast(VIPS_FORMAT_FLOAT) * 0.35 + 80)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// One kind of file to read: stored builds the image to write, upright gives the samples the reader
// must produce, and tolerance bounds the difference per sample.
struct Reading {
  const char* kind;
  const char* file;  // name, with the saver's options
  std::function<VImage()> stored;
  // What the host should hold, from the picture and the file written.
  std::function<VImage(const VImage& stored, const std::string& path)> upright;
  int tolerance;
};

VImage itself(const VImage& stored, const std::string&) { return stored; }
// Expects whatever libvips decodes from the written file, so lossy or quantised savers are
// compared with tolerance 0 against their own output.
VImage as_decoded(const VImage&, const std::string& path) {
  return VImage::new_from_file(path.c_str());
}

TEST(ReadPicture, EveryKindBecomesEightBitSrgbWithAnAlphaPlane) {
  start_vips();
  const TempDir scratch;
  const Reading readings[] = {
      {"RGB", "rgb.png", [] { return random_image(7, 5, 3); }, itself, 0},
      {"RGBA", "rgba.png", [] { return random_image(7, 5, 4); }, itself, 0},
      {"TIFF with alpha", "rgba.tif", [] { return random_image(7, 5, 4); }, itself, 0},
      {"lossless WebP with alpha", "rgba.webp[lossless]", [] { return random_image(7, 5, 4); },
       itself, 0},
      {"JPEG, as it decodes", "rgb.jpg[Q=90]", [] { return random_image(16, 8, 3); }, as_decoded,
       0},
      {"grey", "grey.png", [] { return random_image(7, 5, 1); },
       [](const VImage& stored, const std::string&) { return grey_to_rgb(stored); }, 0},
      {"grey with alpha", "grey_alpha.png",
       [] {
         // Tagged B_W so that the two bands are saved as grey with alpha.
         return random_image(7, 5, 2).copy(
             VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
       },
       [](const VImage& stored, const std::string&) { return grey_to_rgb(stored); }, 0},
      {"16-bit", "rgb16.png",
       [] {
         // Multiplying by 257 spreads 8-bit values over 16 bits exactly: 200 becomes 51400 and 255
         // becomes 65535.
         return (random_image(7, 5, 4).cast(VIPS_FORMAT_USHORT) * 257)
             .cast(VIPS_FORMAT_USHORT)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
       },
       [](const VImage& stored, const std::string&) {
         // Dividing by 257 recovers the 8-bit value, so 51400 gives 200 again.
         return (stored / 257).cast(VIPS_FORMAT_UCHAR);
       },
       0},
      {"palette", "palette.png[palette]", [] { return random_image(7, 5, 3); }, as_decoded, 0},
      {"RGB with a wide-gamut colour profile", "p3.tif",
       [] { return random_image(7, 5, 3, 3).icc_transform("p3"); },
       [](const VImage&, const std::string&) { return random_image(7, 5, 3, 3); }, 2},
      {"CMYK without a profile", "cmyk.tif",
       [] {
         VImage cmyk = soft_colours().icc_transform("cmyk");
         // Removing the profile leaves plain CMYK inks. The round trip through the CMYK profile
         // and back is why this case allows 16.
         cmyk.remove(VIPS_META_ICC_NAME);
         return cmyk;
       },
       [](const VImage&, const std::string&) { return soft_colours(); }, 16},
  };
  for (const Reading& reading : readings) {
    SCOPED_TRACE(reading.kind);
    const std::string path = scratch.file(reading.file);
    const VImage stored = reading.stored();
    stored.write_to_file(path.c_str());
    // Saver options follow the name in brackets and must not reach the reader. With no bracket,
    // find gives npos and substr keeps the whole path.
    const std::string file = path.substr(0, path.find('['));
    const sim::Picture picture = sim::read_picture(file);
    const Samples expected = samples_of(reading.upright(stored, file));
    // Confirms the saver really wrote a palette, since a plain RGB file would pass the comparison
    // as well.
    if (std::string(reading.kind) == "palette") {
      ASSERT_EQ(VImage::new_from_file(file.c_str()).get_int("palette-bit-depth") > 0, true);
    }
    EXPECT_EQ(difference(picture, expected, reading.tolerance), "");
  }
}

TEST(ReadPicture, StandsUpAsItsOrientationSays) {
  start_vips();
  const TempDir scratch;
  const VImage upright = random_image(5, 3, 3, 11);
  // The stored picture for each EXIF orientation: turning and mirroring it
  // as the orientation says gives the upright one.
  const std::function<VImage()> stored_as[] = {
      [&] { return upright; },
      [&] { return upright.flip(VIPS_DIRECTION_HORIZONTAL); },
      [&] { return upright.rot(VIPS_ANGLE_D180); },
      [&] { return upright.flip(VIPS_DIRECTION_VERTICAL); },
      [&] { return upright.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL); },
      [&] { return upright.rot(VIPS_ANGLE_D270); },
      [&] { return upright.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_VERTICAL); },
      [&] { return upright.rot(VIPS_ANGLE_D90); },
  };
  const Samples expected = samples_of(upright);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    // stored_as is indexed from orientation 1, and copy gives an image of its own to set the
    // orientation on.
    VImage stored = stored_as[orientation - 1]().copy();
    stored.set(VIPS_META_ORIENTATION, orientation);
    // Every orientation writes to the same path, each write replacing the one before.
    const std::string path = scratch.file("oriented.tif");
    stored.write_to_file(path.c_str());
    EXPECT_EQ(difference(sim::read_picture(path), expected, 0), "");
  }
}

TEST(ReadPicture, TheDefaultIsThePhotographWithAFadeForMixing) {
  const sim::Picture picture = sim::default_picture();
  ASSERT_EQ(picture.columns, 600U);
  ASSERT_EQ(picture.rows, 400U);
  EXPECT_TRUE(picture.has_alpha);
  // The planes are row after row, 600 wide.
  const auto alpha = [&](std::size_t x, std::size_t y) { return picture.alpha[y * 600 + x]; };
  EXPECT_EQ(alpha(300, 200), 255);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(599, 399), 0);
  // Along the middle row, alpha rises from the edge inwards: x = 100 is more opaque than x = 30.
  EXPECT_GT(alpha(100, 200), alpha(30, 200));
}

// libjpeg's warning about damage it decoded past goes to standard error:
// a picture written to standard output stays a clean file.
TEST(ReadPicture, AWarningLeavesStandardOutputToThePicture) {
  const TempDir dir;
  void* buffer = nullptr;
  std::size_t size = 0;
  random_image(64, 48, 3).write_to_buffer(".jpg[strip]", &buffer, &size);
  std::string jpeg(static_cast<const char*>(buffer), size);
  g_free(buffer);
  // Three zero bytes go before the first start-of-scan marker, so the decoder warns of corrupt
  // data but still decodes.
  jpeg.insert(jpeg.find("\xff\xda"), 3, '\0');  // stray bytes before the scan
  const std::string input = dir.file("damaged.jpg");
  std::ofstream(input, std::ios::binary) << jpeg;

  // The output is named only by its extension, and the test reads the picture from the command's
  // standard output.
  const Outcome outcome = run_command(BRELMO_SIM " " + input + " -o .png", dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("brelmo_sim: warning: " + input + ": Corrupt JPEG data"))
      << outcome.err;
  // The PNG signature at the start and the IEND chunk with its CRC at the end show that no warning
  // text was mixed into the file.
  EXPECT_TRUE(outcome.out.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_TRUE(outcome.out.ends_with(std::string("IEND\xae\x42\x60\x82", 8)));
  // The output must also decode as a picture of the input's width.
  EXPECT_EQ(VImage::new_from_buffer(outcome.out, "").width(), 64);
}

}  // namespace
}  // namespace brelmo::testing
