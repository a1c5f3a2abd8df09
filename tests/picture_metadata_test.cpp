// What a toned photo keeps of what it carried, in every format written,
// read back with exiftool: the code under test is not its own oracle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/picture.hpp"
#include "tests/exiftool.hpp"
#include "tests/picture_samples.hpp"

namespace brelmo::testing {
namespace {

// A 64 x 48 photo stored turned (orientation 6: upright it is 48 x 64) in
// a wide-gamut colour profile, with what cameras and photo libraries write.
std::string make_photo(const Scratch& scratch) {
  const std::string photo = scratch.path("photo.jpg");
  random_image(64, 48, 3, 3).icc_transform("p3").write_to_file((photo + "[Q=95]").c_str());
  const std::string tagged = output_of(
      "exiftool -q -overwrite_original -DateTimeOriginal='2021:06:05 04:03:02' -Make=Acme "
      "-Model='Acme X1' -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=2.25 "
      "-GPSLongitudeRef=E -Orientation#=6 -ExifImageWidth=64 -ExifImageHeight=48 "
      "-XResolution=300 -YResolution=300 -ResolutionUnit=inches -XMP:Rating=4 "
      "-XMP:Subject=cat -XMP:Subject=dog -IPTC:Keywords=cat -IPTC:Keywords=dog '" +
      photo + "' 2>&1");
  EXPECT_EQ(tagged, "");
  return photo;
}

struct Keeping {
  const char* format;
  bool exif;
  bool xmp;
  bool iptc;
  bool profile;
  // Where the format keeps the resolution, and its value for 300 dpi;
  // none when only its EXIF block holds it.
  const char* resolution_tag;
  const char* resolution;
};

TEST(PictureMetadata, EveryFormatKeepsWhatItCanHoldAndStripKeepsNothing) {
  const Scratch scratch;
  const sim::Picture picture = sim::read_picture(make_photo(scratch));
  ASSERT_EQ(picture.columns, 48U);
  ASSERT_EQ(picture.rows, 64U);
  const Keeping formats[] = {
      {"jpg", true, true, true, true, "IFD0:XResolution", "300"},
      {"png", true, true, false, true, "PNG-pHYs:PixelsPerUnitX", "11811"},
      {"tif", true, true, true, true, "IFD0:XResolution", "300"},
      {"webp", true, true, false, true, nullptr, nullptr},
      {"heic", true, true, false, true, nullptr, nullptr},
      {"avif", true, true, false, true, nullptr, nullptr},
      {"jxl", false, false, false, false, nullptr, nullptr},
      {"gif", false, false, false, false, nullptr, nullptr},
  };
  std::vector<std::string> files;
  for (const Keeping& format : formats) {
    for (const bool strip : {false, true}) {
      files.push_back(scratch.path(std::string(strip ? "stripped." : "toned.") + format.format));
      sim::write_picture(picture, files.back(), {}, sim::WriteOptions{.strip = strip});
    }
  }
  const std::vector<Tags> written = tags_of(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Keeping& format = formats[i / 2];
    const bool strip = i % 2 == 1;
    SCOPED_TRACE(files[i]);
    const auto tag = [&](const std::string& name) {
      const auto found = written[i].find(name);
      return found == written[i].end() ? std::string("(none)") : found->second;
    };
    // libvips 8.14's PNG saver writes its EXIF chunk twice, once after
    // the pixels, which exiftool notes.
    if (std::string(format.format) != "png" || strip) {
      EXPECT_EQ(tag("ExifTool:Warning"), "(none)");
    }
    const bool exif = format.exif && !strip;
    EXPECT_EQ(tag("IFD0:Make"), exif ? "Acme" : "(none)");
    EXPECT_EQ(tag("IFD0:Model"), exif ? "Acme X1" : "(none)");
    EXPECT_EQ(tag("ExifIFD:DateTimeOriginal"), exif ? "2021:06:05 04:03:02" : "(none)");
    EXPECT_EQ(tag("GPS:GPSLatitude"), exif ? "48.5" : "(none)");
    EXPECT_EQ(tag("GPS:GPSLongitude"), exif ? "2.25" : "(none)");
    if (exif) {
      // The pixels are upright, and 48 x 64.
      EXPECT_EQ(tag("IFD0:Orientation"), "1");
      EXPECT_EQ(tag("ExifIFD:ExifImageWidth"), "48");
      EXPECT_EQ(tag("ExifIFD:ExifImageHeight"), "64");
      EXPECT_EQ(tag("IFD0:XResolution"), "300");
      EXPECT_EQ(tag("IFD0:ResolutionUnit"), "2");
    }
    const bool xmp = format.xmp && !strip;
    EXPECT_EQ(tag("XMP-xmp:Rating"), xmp ? "4" : "(none)");
    EXPECT_EQ(tag("XMP-dc:Subject"), xmp ? "cat, dog" : "(none)");
    EXPECT_EQ(tag("IPTC:Keywords"), format.iptc && !strip ? "cat, dog" : "(none)");
    EXPECT_EQ(tag("*:ProfileDescription").starts_with("sRGB"), format.profile && !strip)
        << tag("*:ProfileDescription");
    if (format.resolution_tag != nullptr && !strip) {
      EXPECT_EQ(tag(format.resolution_tag), format.resolution);
    }
  }
}

// libvips reads no EXIF from a TIFF; the photo's must still travel, without
// the tags that say how the TIFF stored its pixels.
TEST(PictureMetadata, ATiffsExifTravelsToo) {
  const Scratch scratch;
  const std::string photo = scratch.path("photo.tif");
  random_image(16, 12, 3).write_to_file(photo.c_str());
  ASSERT_EQ(output_of("exiftool -q -overwrite_original -Make=Acme -DateTimeOriginal='2021:06:05 "
                      "04:03:02' -GPSLatitude=48.5 -GPSLatitudeRef=N '" +
                      photo + "' 2>&1"),
            "");
  const std::string toned = scratch.path("toned.jpg");
  sim::write_picture(sim::read_picture(photo), toned);
  auto tags = tags_of(toned);
  EXPECT_EQ(tags["IFD0:Make"], "Acme");
  EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"], "2021:06:05 04:03:02");
  EXPECT_EQ(tags["GPS:GPSLatitude"], "48.5");
  EXPECT_EQ(tags.count("IFD0:StripOffsets"), 0U);
  EXPECT_EQ(tags.count("IFD0:BitsPerSample"), 0U);
}

TEST(PictureMetadata, APlainPictureKeepsItsResolutionAndGetsNoProfile) {
  const Scratch scratch;
  random_image(8, 6, 3)
      .copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4))
      .write_to_file(scratch.path("plain.png").c_str());
  const sim::Picture picture = sim::read_picture(scratch.path("plain.png"));
  const std::pair<const char*, const char*> formats[] = {{"jpg", "IFD0:XResolution"},
                                                         {"png", "PNG-pHYs:PixelsPerUnitX"},
                                                         {"tif", "IFD0:XResolution"},
                                                         {"webp", nullptr}};
  for (const auto& [format, resolution] : formats) {
    SCOPED_TRACE(format);
    const std::string file = scratch.path(std::string("toned.") + format);
    sim::write_picture(picture, file);
    auto tags = tags_of(file);
    EXPECT_EQ(tags.count("*:ProfileDescription"), 0U);
    EXPECT_EQ(tags.count("ExifTool:Warning"), 0U) << tags["ExifTool:Warning"];
    if (resolution != nullptr) {
      // 11811 pixels a metre, as PNG keeps it, is 299.9994 dpi.
      EXPECT_NEAR(std::stod(tags[resolution]), std::string(format) == "png" ? 11811 : 300, 0.01);
    }
  }
}

}  // namespace
}  // namespace brelmo::testing
