// What a toned photo keeps of what it carried, in every format written,
// read back with exiftool: the code under test is not its own oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "sim/files/read/picture_reader.hpp"
#include "sim/files/write/picture_writer.hpp"
#include "sim/picture/picture.hpp"
#include "tests/exiftool.hpp"
#include "tests/picture_samples.hpp"
#include "tests/program_outcome.hpp"
#include "tests/temp_dir.hpp"

namespace brelmo::testing {
namespace {

// Gives the first entry of `tag` in the file's EXIF block type 0, which no
// TIFF structure holds (as a damaged or hostile file may).
void make_type_zero(const std::string& file, std::uint16_t tag) {
  std::string bytes = read_bytes(file);
  const char high = static_cast<char>(tag >> 8);
  const char low = static_cast<char>(tag & 0xff);
  for (const std::string& entry :
       {std::string{high, low, '\0', '\2'}, std::string{low, high, '\2', '\0'}}) {
    const std::size_t at = bytes.find(entry);
    if (at != std::string::npos) {
      bytes[at + (entry[2] == '\0' ? 3 : 2)] = '\0';
      std::ofstream(file, std::ios::binary) << bytes;
      return;
    }
  }
  ADD_FAILURE() << "no ASCII entry for tag " << tag << " in " << file;
}

// A 64 x 48 photo stored turned (orientation 6: upright it is 48 x 64) in
// a wide-gamut colour profile, with what cameras and photo libraries write:
// a thumbnail of the picture as stored, and an entry of a type that no TIFF
// holds.
std::string make_photo(const TempDir& scratch) {
  const std::string photo = scratch.file("photo.jpg");
  random_image(64, 48, 3, 3).icc_transform("p3").write_to_file((photo + "[Q=95]").c_str());
  random_image(16, 12, 3, 4).write_to_file(scratch.file("thumb.jpg").c_str());
  const std::string tagged = output_of(
      "exiftool -q -overwrite_original -DateTimeOriginal='2021:06:05 04:03:02' -Make=Acme "
      "-Model='Acme X1' -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=2.25 "
      "-GPSLongitudeRef=E -Orientation#=6 -ExifImageWidth=64 -ExifImageHeight=48 "
      "-XResolution=300 -YResolution=300 -ResolutionUnit=inches -XMP:Rating=4 "
      "-XMP-tiff:Orientation#=6 -XMP:Subject=cat -XMP:Subject=dog -IPTC:Keywords=cat "
      "-IPTC:Keywords=dog -ImageUniqueID=0123456789abcdef '-ThumbnailImage<=" +
      scratch.file("thumb.jpg") + "' '" + photo + "' 2>&1");
  EXPECT_EQ(tagged, "");
  make_type_zero(photo, 0xa420);  // ImageUniqueID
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
  // That field is the format's own, which still says it when stripped.
  bool own_resolution;
  // The written file, read again and written to its own format, keeps the
  // same (its EXIF's resolution and XMP read back).
  bool read_again;
};

TEST(PictureMetadata, EveryFormatKeepsWhatItCanHoldAndStripKeepsNothing) {
  const TempDir scratch;
  const sim::Picture picture = sim::read_picture(make_photo(scratch));
  ASSERT_EQ(picture.columns, 48U);
  ASSERT_EQ(picture.rows, 64U);
  const Keeping formats[] = {
      {"jpg", true, true, true, true, "IFD0:XResolution", "300", false, true},
      {"png", true, true, false, true, "PNG-pHYs:PixelsPerUnitX", "11811", true, true},
      {"tif", true, true, true, true, "IFD0:XResolution", "300", true, true},
      {"webp", true, true, false, true, nullptr, nullptr, false, true},
      {"heic", true, true, false, true, nullptr, nullptr, false, true},
      {"avif", true, true, false, true, nullptr, nullptr, false, true},
      {"jxl", false, false, false, false, nullptr, nullptr, false, false},
      {"gif", false, false, false, false, nullptr, nullptr, false, false},
  };
  // Each format as toned, stripped, and toned then read and written again.
  constexpr std::size_t kWays = 3;
  std::vector<std::string> files;
  for (const Keeping& format : formats) {
    for (const char* way : {"toned.", "stripped.", "again."}) {
      files.push_back(scratch.file(way + std::string(format.format)));
    }
    sim::write_picture(picture, files.end()[-3]);
    sim::write_picture(picture, files.end()[-2], {}, sim::WriteOptions{.strip = true});
    if (format.read_again) {
      sim::write_picture(sim::read_picture(files.end()[-3]), files.back());
    }
  }
  const std::vector<Tags> written = tags_of(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Keeping& format = formats[i / kWays];
    const bool strip = i % kWays == 1;
    if (i % kWays == 2 && !format.read_again) {
      continue;
    }
    SCOPED_TRACE(files[i]);
    const auto tag = [&](const std::string& name) {
      const auto found = written[i].find(name);
      return found == written[i].end() ? std::string("(none)") : found->second;
    };
    // Nothing a reader stumbles on (a PNG with a second EXIF chunk after
    // its pixels, an entry of type 0 in a TIFF's own directory).
    EXPECT_EQ(tag("ExifTool:Warning"), "(none)");
    EXPECT_EQ(tag("ExifTool:Error"), "(none)");
    EXPECT_EQ(tag("ExifIFD:ImageUniqueID"), "(none)");
    EXPECT_EQ(tag("IFD1:ThumbnailLength"), "(none)");
    if (std::string(format.format) == "tif") {
      EXPECT_EQ(tag("IFD0:ImageWidth"), "48");
      EXPECT_NE(tag("IFD0:StripOffsets"), "(none)");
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
    EXPECT_EQ(tag("XMP-tiff:Orientation"), xmp ? "1" : "(none)");
    EXPECT_EQ(tag("XMP-dc:Subject"), xmp ? "cat, dog" : "(none)");
    EXPECT_EQ(tag("IPTC:Keywords"), format.iptc && !strip ? "cat, dog" : "(none)");
    EXPECT_EQ(tag("*:ProfileDescription").starts_with("sRGB"), format.profile && !strip)
        << tag("*:ProfileDescription");
    if (format.resolution_tag != nullptr) {
      EXPECT_EQ(tag(format.resolution_tag),
                !strip || format.own_resolution ? format.resolution : "(none)");
    }
  }
}

// libvips reads no EXIF from a TIFF; the photo's must still travel, without
// the tags that say how the TIFF stored its pixels.
TEST(PictureMetadata, ATiffsExifTravelsToo) {
  const TempDir scratch;
  const std::string photo = scratch.file("photo.tif");
  random_image(16, 12, 3).write_to_file(photo.c_str());
  // The colour tags describe the pixels as stored, not the sRGB ones written.
  std::string curve;
  for (int i = 0; i < 3 * 256; ++i) {
    curve += std::to_string(i % 256 * 257) + " ";
  }
  ASSERT_EQ(output_of("exiftool -q -overwrite_original -Make=Acme -Copyright='Acme 2021' "
                      "-DateTimeOriginal='2021:06:05 04:03:02' -GPSLatitude=48.5 -GPSLatitudeRef=N "
                      "-IFD0:TransferFunction='" +
                      curve + "' -WhitePoint='0.3127 0.329' '" + photo + "' 2>&1"),
            "");
  const std::string toned = scratch.file("toned.jpg");
  sim::write_picture(sim::read_picture(photo), toned);
  auto tags = tags_of(toned);
  EXPECT_EQ(tags["IFD0:Make"], "Acme");
  EXPECT_EQ(tags["IFD0:Copyright"], "Acme 2021");
  EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"], "2021:06:05 04:03:02");
  EXPECT_EQ(tags["GPS:GPSLatitude"], "48.5");
  EXPECT_EQ(tags.count("IFD0:StripOffsets"), 0U);
  EXPECT_EQ(tags.count("IFD0:BitsPerSample"), 0U);
  EXPECT_EQ(tags.count("IFD0:TransferFunction"), 0U);
  EXPECT_EQ(tags.count("IFD0:WhitePoint"), 0U);
}

// Every field that states the resolution in a written file says the same:
// the input's own, where it is sane, in the input's unit.
TEST(PictureMetadata, APlainPictureKeepsItsResolutionAndGetsNoProfile) {
  const TempDir scratch;
  struct Input {
    const char* name;
    double resolution;        // as the written EXIF block says it
    const char* unit;         // ResolutionUnit: 2 inches, 3 centimetres
    double pixels_per_metre;  // as PNG's pHYs says it
  };
  const Input inputs[] = {
      {"plain.png", 300, "2", 11811},     // pHYs, which only PNG and TIFF had kept
      {"plain.tif", 118.11, "3", 11811},  // in pixels per centimetre
      {"ten.tif", 10, "3", 1000},         // what libvips reads as none from other files
      {"absurd.jpg", 72, "2", 2835},      // 4294967295 dpi: as if none
      {"million.jpg", 72, "2", 2835},     // 1,000,000 dpi: beyond the bound, as if none
  };
  const VImage plain = random_image(8, 6, 3).copy(
      VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4));
  plain.write_to_file(scratch.file("plain.png").c_str());
  plain.write_to_file((scratch.file("plain.tif") + "[resunit=cm]").c_str());
  random_image(8, 6, 3)
      .copy(VImage::option()->set("xres", 1.0)->set("yres", 1.0))
      .write_to_file((scratch.file("ten.tif") + "[resunit=cm]").c_str());
  for (const auto& [name, dpi] :
       {std::pair{"absurd.jpg", "4294967295"}, std::pair{"million.jpg", "1000000"}}) {
    random_image(8, 6, 3).write_to_file(scratch.file(name).c_str());
    ASSERT_EQ(output_of(std::string("exiftool -q -overwrite_original -XResolution=") + dpi +
                        " -YResolution=" + dpi + " -ResolutionUnit=inches '" + scratch.file(name) +
                        "' 2>&1"),
              "");
  }
  for (const Input& input : inputs) {
    const sim::Picture picture = sim::read_picture(scratch.file(input.name));
    for (const char* format : {"jpg", "png", "tif", "webp", "heic", "avif"}) {
      SCOPED_TRACE(std::string(input.name) + " to " + format);
      const std::string file = scratch.file(std::string("toned.") + format);
      sim::write_picture(picture, file);
      auto tags = tags_of(file);
      EXPECT_EQ(tags.count("*:ProfileDescription"), 0U);
      EXPECT_EQ(tags.count("ExifTool:Warning"), 0U) << tags["ExifTool:Warning"];
      // PNG says it in pHYs, and in EXIF only when the input had a block.
      if (std::string(format) != "png" || tags.count("IFD0:XResolution") != 0) {
        for (const char* field : {"IFD0:XResolution", "IFD0:YResolution"}) {
          ASSERT_EQ(tags.count(field), 1U) << field;
          EXPECT_NEAR(std::stod(tags[field]), input.resolution, 0.01) << field;
        }
        EXPECT_EQ(tags["IFD0:ResolutionUnit"], input.unit);
      }
      if (std::string(format) == "png") {
        EXPECT_EQ(std::stod(tags["PNG-pHYs:PixelsPerUnitX"]), input.pixels_per_metre);
        EXPECT_EQ(std::stod(tags["PNG-pHYs:PixelsPerUnitY"]), input.pixels_per_metre);
      }
      if (tags.count("JFIF:XResolution") != 0) {
        EXPECT_NEAR(std::stod(tags["JFIF:XResolution"]), input.resolution, 0.5);
        EXPECT_EQ(tags["JFIF:ResolutionUnit"], std::string(input.unit) == "2" ? "1" : "2");
      }
    }
  }
}

// A JPEG holds each block in one segment of at most 64 KB, and Exiv2
// writes no EXIF block beyond 64 KB: what does not fit is left out, and
// said so in one line; a format without the limit keeps the block.
TEST(PictureMetadata, BlocksTooLargeForTheirPlaceAreLeftOutWithOneWarning) {
  const TempDir scratch;
  random_image(16, 12, 3).write_to_file(scratch.file("iptc.tif").c_str());
  random_image(16, 12, 3).write_to_file(scratch.file("exif.png").c_str());
  {
    // An XMP packet of 65,520 bytes: with its segment's 29-byte header, too
    // large for a JPEG.
    const std::string head =
        R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
        R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">)"
        R"(<dc:format>)";
    const std::string tail = R"(</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>)"
                             R"(<?xpacket end="w"?>)";
    const std::string packet = head + std::string(65'520 - head.size() - tail.size(), 'x') + tail;
    VImage image = random_image(16, 12, 3).copy();
    vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, packet.data(), packet.size());
    image.write_to_file(scratch.file("xmp.tif").c_str());
  }
  {
    // Too long for one command line: exiftool reads its arguments from files.
    std::ofstream iptc(scratch.file("iptc.txt"));
    std::ofstream keywords(scratch.file("keywords.txt"));
    iptc << "-XMP:Rating=4\n";
    for (int i = 0; i < 1100; ++i) {
      iptc << "-IPTC:Keywords=" << std::string(60, 'a') << i << '\n';
      keywords << "-IPTC:Keywords=" << std::string(60, 'a') << i << '\n';
    }
    std::ofstream(scratch.file("exif.txt"))
        << "-Make=Acme\n-UserComment=" << std::string(70000, 'c') << '\n';
  }
  for (const auto& [tagged, arguments] :
       {std::pair{"iptc.tif", "iptc.txt"}, std::pair{"exif.png", "exif.txt"},
        std::pair{"xmp.tif", "keywords.txt"}}) {
    ASSERT_EQ(output_of("exiftool -q -overwrite_original -@ '" + scratch.file(arguments) + "' '" +
                        scratch.file(tagged) + "' 2>&1"),
              "");
  }
  struct Case {
    const char* input;
    const char* output;
    const char* warning;  // after the output's name, or nullptr
    const char* kept_tag;
    const char* left_out_tag;
    const char* output_shown = nullptr;  // the output's name in the warning, when escaped
  };
  const Case cases[] = {
      {"iptc.tif", "toned.jpg",
       "the IPTC block (74,824 bytes) is left out: a JPEG holds at most 65,533 bytes of each",
       "XMP-xmp:Rating", "IPTC:Keywords"},
      {"iptc.tif", "toned.tif", nullptr, "IPTC:Keywords", nullptr},
      {"xmp.tif", "toned.jpg",
       "the XMP block (65,520 bytes) and the IPTC block (74,824 bytes) are left out: a JPEG holds "
       "at most 65,533 bytes of each",
       "IFD0:XResolution", "XMP-dc:Format"},
      {"xmp.tif", "toned.png", nullptr, "XMP-dc:Format", nullptr},
      {"exif.png", "toned.webp",
       "the EXIF entries that made its block larger than 64 KB are left out", "IFD0:Make",
       "ExifIFD:UserComment"},
      // The warning names the output with the bytes a terminal acts on escaped.
      {"iptc.tif", "toned\x9B\x7F.jpg",
       "the IPTC block (74,824 bytes) is left out: a JPEG holds at most 65,533 bytes of each",
       "XMP-xmp:Rating", "IPTC:Keywords", "toned\\x9B\\177.jpg"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(std::string(one.input) + " to " + one.output);
    const std::string out = scratch.file(one.output);
    const Outcome outcome =
        run_command(std::string(BRELMO_SIM) + " '" + scratch.file(one.input) + "' -o '" + out + "'",
                    scratch.path());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err,
              one.warning == nullptr
                  ? std::string()
                  : "brelmo_sim: warning: " +
                        (one.output_shown == nullptr ? out : scratch.file(one.output_shown)) +
                        ": " + one.warning + "\n");
    auto tags = tags_of(out);
    EXPECT_EQ(tags.count(one.kept_tag), 1U) << one.kept_tag;
    if (one.left_out_tag != nullptr) {
      EXPECT_EQ(tags.count(one.left_out_tag), 0U) << one.left_out_tag;
    }
  }
}

}  // namespace
}  // namespace brelmo::testing
