// Photos tagged the way other tools tag them (exiftool, libvips, GraphicsMagick,
// ImageMagick),
// each toned into every output format; exiftool reads input and output, and
// every tag the output's format can hold must arrive with its value, or a
// warning line must name the block it was in. One row a kind of input.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/exiftool.hpp"
#include "tests/file_builders.hpp"
#include "tests/picture_samples.hpp"
#include "tests/program_outcome.hpp"
#include "tests/temp_dir.hpp"

namespace brelmo::testing {
namespace {

constexpr int kColumns = 8;
constexpr int kRows = 6;

// Each type an EXIF entry comes in: ASCII, SHORT, LONG, RATIONAL, SRATIONAL,
// UNDEFINED, BYTE. `%` is where the entry goes (IFD0 or ExifIFD).
constexpr const char* kExifTags[] = {
    "%:DateTimeOriginal=2021:06:05 04:03:02",
    "%:ISO=200",
    "%:RecommendedExposureIndex=200",
    "%:FNumber=2.8",
    "%:ExposureCompensation=-0.7",
    "%:UserComment=Café au lait",
    "%:ExifVersion=0232",
    "%:LensModel=Lens 50",
};
constexpr const char* kCameraTags[] = {
    "IFD0:Make=Acme",
    "IFD0:Model=Acme X1",
    "IFD0:Artist=Ann Lee",
    "IFD0:Copyright=Ann 2021",
    "IFD0:XResolution=300",
    "IFD0:YResolution=300",
    "IFD0:ResolutionUnit=inches",
    "IFD0:ImageDescription=A cup",
};
constexpr const char* kGpsTags[] = {
    "GPS:GPSVersionID=2 3 0 0", "GPS:GPSLatitude=48.5", "GPS:GPSLatitudeRef=N",
    "GPS:GPSAltitude=35",       "GPS:GPSAltitudeRef=0", "InteropIFD:InteropIndex=R98",
};
constexpr const char* kRatingTags[] = {"IFD0:Rating=3", "IFD0:RatingPercent=50"};
constexpr const char* kXmpTags[] = {
    "XMP-dc:Subject=cat", "XMP-dc:Subject=dog",     "XMP-dc:Description=Café ☕ au lait",
    "XMP-xmp:Rating=4",   "XMP-dc:Creator=Ann Lee",
};
constexpr const char* kIptcTags[] = {
    "IPTC:CodedCharacterSet=UTF8", "IPTC:Keywords=cat",
    "IPTC:Keywords=dog",           "IPTC:City=Paris",
    "IPTC:By-line=Ann Lee",        "IPTC:Caption-Abstract=Café ☕",
};

// What a row tags its input with, as flags.
enum Tagging : unsigned {
  kCamera = 1,      // Make, Model... and the resolution in IFD0
  kExif = 2,        // kExifTags in the Exif sub-IFD
  kExifInIfd0 = 4,  // kExifTags in IFD0, where older tools and scanners put them
  kGps = 8,         // GPS and interoperability sub-IFDs
  kRating = 16,     // Rating and RatingPercent in IFD0
  kXmp = 32,
  kIptc = 64,
  kBigEndian = 128,    // EXIF block in Motorola order (exiftool writes it in a JPEG)
  kCentimetres = 256,  // the resolution in pixels per centimetre
  kStorageTag = 512,   // PhotometricInterpretation in a JPEG's IFD0, as some tools leave it
  // The resolution in three places that disagree (the row says which wins):
  kPhysOverExif = 1024,     // PNG pHYs 300 dpi and EXIF 72 dpi
  kPhysCentimetres = 2048,  // PNG pHYs 47.24 pixels a centimetre and EXIF (kCamera) 300 dpi
  kXmpResolution = 4096,    // XMP tiff:XResolution 600 dpi beside EXIF's (kCamera) 300
};

// The entry `tag` of a TIFF file's first directory given `type` (1 BYTE,
// 4 LONG, 7 UNDEFINED), its count changed so that it holds the same bytes:
// how other tools write the IPTC tag.
void retype_entry(const std::string& file, std::uint16_t tag, std::uint16_t type) {
  Bytes bytes = read_bytes(file);
  const bool big = bytes[0] == 'M';
  const auto number = [&](std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes[at + (big ? i : width - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  };
  const auto put = [&](std::size_t at, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i) {
      bytes[at + (big ? width - 1 - i : i)] = static_cast<char>(value >> (8 * i));
    }
  };
  const std::uint32_t directory = number(4, 4);
  for (std::uint32_t i = 0; i < number(directory, 2); ++i) {
    const std::size_t at = directory + 2 + 12 * i;
    if (number(at, 2) == tag) {
      const std::uint32_t size = number(at + 4, 4) * (number(at + 2, 2) == 4 ? 4 : 1);
      ASSERT_EQ(size % 4, 0U) << "the IPTC block fills whole LONGs";
      put(at + 2, 2, type);
      put(at + 4, 4, type == 4 ? size / 4 : size);
      std::ofstream(file, std::ios::binary) << bytes;
      return;
    }
  }
  FAIL() << "no entry " << tag << " in " << file;
}

struct InputKind {
  const char* name;  // the test's name, and the input's file name
  const char* suffix;
  unsigned tagging;
  // Made before exiftool tags it: by libvips unless it says otherwise.
  enum Maker { vips, magick, big_endian_tiff, photoshop_tiff } maker = vips;
  std::uint16_t iptc_type = 0;  // the TIFF IPTC entry's type, when not exiftool's LONG
  // A fault not fixed yet: the row must find a difference (and fails once
  // it finds none, so that the mark is taken off).
  bool known_fault = false;
  // After exiftool: the JPEG XL boxes Brotli-compressed, the PNG eXIf
  // chunk moved after the picture data or made a "Raw profile type exif".
  enum Rework { as_tagged, brotli_boxes, exif_after_data, exif_as_raw_profile } rework = as_tagged;
  // The resolution every field of every output must state, in dots per
  // inch; 0: the input's EXIF block's.
  double dpi = 0;
};

const InputKind kInputs[] = {
    {"jpeg", "jpg", kCamera | kExif | kGps | kXmp | kIptc},
    {"jpeg_big_endian", "jpg", kCamera | kExif | kGps | kBigEndian},
    {"jpeg_exif_in_ifd0", "jpg", kCamera | kExifInIfd0 | kGps | kRating | kStorageTag},
    {"jpeg_centimetres", "jpg", kCamera | kCentimetres},
    {"png", "png", kCamera | kExif | kGps | kXmp},
    {"webp", "webp", kCamera | kExif | kGps | kXmp, InputKind::magick},
    {"heic", "heic", kCamera | kExif | kGps | kXmp},
    {"tiff", "tif", kCamera | kExif | kGps | kXmp | kIptc},
    {"tiff_big_endian", "tif", kCamera | kExif | kGps | kXmp | kIptc, InputKind::big_endian_tiff,
     0},
    {"tiff_iptc_undefined", "tif", kCamera | kIptc, InputKind::big_endian_tiff, 7},
    {"tiff_iptc_byte", "tif", kCamera | kIptc, InputKind::vips, 1},
    {"tiff_photoshop_iptc", "tif", kCamera, InputKind::photoshop_tiff, 0},
    {"tiff_camera_in_ifd0", "tif", kCamera | kRating},
    {"tiff_exif_in_ifd0", "tif", kCamera | kExifInIfd0 | kCentimetres, InputKind::big_endian_tiff,
     0},
    {"jxl", "jxl", kCamera | kExif | kGps | kXmp},
    {"jxl_brotli", "jxl", kCamera | kExif | kXmp, InputKind::vips, 0, false,
     InputKind::brotli_boxes},
    {"png_exif_after_data", "png", kCamera | kExif | kGps | kIptc, InputKind::vips, 0, false,
     InputKind::exif_after_data},
    {"png_raw_profiles", "png", kCamera | kExif | kXmp | kIptc, InputKind::vips, 0, false,
     InputKind::exif_as_raw_profile},
    {"png_phys_over_exif", "png", kExif | kPhysOverExif | kXmp, InputKind::vips, 0, false,
     InputKind::as_tagged, 300},
    {"png_phys_centimetres", "png", kCamera | kPhysCentimetres, InputKind::vips, 0, false,
     InputKind::as_tagged, 47.24 * 2.54},
    {"jpeg_xmp_resolution", "jpg", kCamera | kXmp | kXmpResolution, InputKind::vips, 0, false,
     InputKind::as_tagged, 300},
};

// What each output format can hold at all (the manual's table, "what a
// toned photo keeps"): tags of other blocks are not looked for.
struct OutputFormat {
  const char* suffix;
  bool exif;
  bool xmp;
  bool iptc;
  // IFD0's Rating and RatingPercent travel in the XMP (xmp:Rating,
  // MicrosoftPhoto:Rating), as the manual says.
  bool rating_in_xmp = false;
};
constexpr OutputFormat kOutputs[] = {
    {"jpg", true, true, true},         {"png", true, true, false},
    {"tif", true, true, true},         {"webp", true, true, false},
    {"heic", true, true, false, true}, {"avif", true, true, false, true},
    {"jxl", false, false, false},
};

// Tags that describe how the input stored its pixels, or the container,
// rather than the photo: not carried, or made anew for the output.
bool storage_tag(const std::string& name) {
  static const std::set<std::string> kStorage = {
      "ImageWidth",
      "ImageHeight",
      "BitsPerSample",
      "Compression",
      "PhotometricInterpretation",
      "StripOffsets",
      "SamplesPerPixel",
      "RowsPerStrip",
      "StripByteCounts",
      "PlanarConfiguration",
      "Predictor",
      "SampleFormat",
      "FillOrder",
      "ExtraSamples",
      "TileWidth",
      "TileLength",
      "TileOffsets",
      "TileByteCounts",
      "YCbCrPositioning",
      "YCbCrSubSampling",
      "ThumbnailOffset",
      "ThumbnailLength",
      "ThumbnailImage",
      "SubfileType",
      "PageNumber",
      "WhitePoint",
      "PrimaryChromaticities",
      "ColorSpace",
      "ComponentsConfiguration",
      "XMPToolkit",
      "CurrentIPTCDigest",
      "ApplicationRecordVersion",
  };
  return kStorage.contains(name);
}

// The block a tag of exiftool's group (family 1) is in; empty for what is
// not metadata (the file, the container, the picture's own header).
std::string block_of(const std::string& group) {
  if (group == "IFD0" || group == "ExifIFD" || group == "GPS" || group == "InteropIFD") {
    return "EXIF";
  }
  if (group.starts_with("IPTC")) {  // IPTC2: a second place for it, as Photoshop's
    return "IPTC";
  }
  if (group.starts_with("XMP-")) {
    return "XMP";
  }
  return "";
}

// A tag as the comparison sees it: an EXIF entry may move between IFD0 and
// the Exif sub-IFD (readers find it in either), so its key is the block's.
struct Entry {
  std::string block;
  std::string value;
};
using Entries = std::map<std::string, Entry>;  // "EXIF:FNumber" -> value

Entries entries_of(const Tags& tags) {
  Entries entries;
  for (const auto& [key, value] : tags) {
    const std::size_t colon = key.find(':');
    const std::string group = key.substr(0, colon);
    const std::string name = key.substr(colon + 1);
    const std::string block = block_of(group);
    if (block.empty() || storage_tag(name)) {
      continue;
    }
    Entry& entry = entries[(block == "XMP" ? group : block) + ":" + name];
    // A TIFF may hold IPTC twice (its own tag, Photoshop's block): the
    // fuller one counts.
    if (entry.value.size() < value.size()) {
      entry = {block, value};
    }
  }
  return entries;
}

bool same_value(const std::string& in, const std::string& out) {
  if (in == out) {
    return true;
  }
  // TIFF keeps the resolution as a float: 25.4 reads back 25.39999962.
  std::istringstream a(in);
  std::istringstream b(out);
  double x = 0;
  double y = 0;
  if (!(a >> x) || !(b >> y) || !a.eof() || !b.eof()) {
    return false;
  }
  // libtiff keeps a float: 118.11 pixels per centimetre reads 118.109.
  return std::abs(x - y) <= 1e-4 * std::max(1.0, std::abs(x));
}

double number(const std::string& text) {
  const std::size_t slash = text.find('/');
  return slash == std::string::npos
             ? std::atof(text.c_str())
             : std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

// Every field of a file that states its resolution, in dots per inch
// (exiftool's numbers: units 2 inches and 3 centimetres, JFIF's 1 and 2,
// pHYs in pixels a metre).
std::vector<std::pair<std::string, double>> resolutions(const Tags& tags) {
  std::vector<std::pair<std::string, double>> found;
  const auto unit = [&](const std::string& key, const std::string& centimetres) {
    const auto value = tags.find(key);
    return value != tags.end() && value->second == centimetres ? 2.54 : 1.0;
  };
  for (const char* axis : {"X", "Y"}) {
    const std::string field = std::string(axis) + "Resolution";
    for (const auto& [group, centimetres] : {std::pair{"IFD0", "3"}, std::pair{"XMP-tiff", "3"}}) {
      const auto value = tags.find(std::string(group) + ":" + field);
      if (value != tags.end()) {
        found.emplace_back(
            value->first,
            number(value->second) * unit(std::string(group) + ":ResolutionUnit", centimetres));
      }
    }
    const auto jfif = tags.find("JFIF:" + field);
    const auto jfif_unit = tags.find("JFIF:ResolutionUnit");
    if (jfif != tags.end() && jfif_unit != tags.end() && jfif_unit->second != "0") {
      found.emplace_back(jfif->first, number(jfif->second) * unit("JFIF:ResolutionUnit", "2"));
    }
    const auto png = tags.find("PNG-pHYs:PixelsPerUnit" + std::string(axis));
    if (png != tags.end() && tags.contains("PNG-pHYs:PixelUnits") &&
        tags.at("PNG-pHYs:PixelUnits") == "1") {
      found.emplace_back(png->first, number(png->second) * 0.0254);
    }
  }
  return found;
}

// exiftool's arguments for a row, one a line.
std::string tagging_arguments(const InputKind& input) {
  std::string lines;
  const auto add = [&](const auto& tags, const std::string& where = {}) {
    for (std::string tag : tags) {
      if (tag.starts_with("%")) {
        tag.replace(0, 1, where);
      }
      lines += "-" + tag + "\n";
    }
  };
  const unsigned tagging = input.tagging;
  if ((tagging & kBigEndian) != 0) {
    lines += "-ExifByteOrder=Big-endian\n";
  }
  if ((tagging & kCamera) != 0) {
    add(kCameraTags);
  }
  if ((tagging & kCentimetres) != 0) {
    lines += "-IFD0:XResolution=118.11\n-IFD0:YResolution=118.11\n-IFD0:ResolutionUnit=cm\n";
  }
  if ((tagging & kExif) != 0) {
    add(kExifTags, "ExifIFD");
  }
  if ((tagging & kExifInIfd0) != 0) {
    add(kExifTags, "IFD0");
  }
  if ((tagging & kGps) != 0) {
    add(kGpsTags);
  }
  if ((tagging & kRating) != 0) {
    add(kRatingTags);
  }
  if ((tagging & kXmp) != 0) {
    add(kXmpTags);
  }
  if ((tagging & kIptc) != 0) {
    add(kIptcTags);
  }
  if ((tagging & kStorageTag) != 0) {
    lines += "-IFD0:PhotometricInterpretation#=2\n";
  }
  if ((tagging & kPhysOverExif) != 0) {
    lines +=
        "-IFD0:XResolution=72\n-IFD0:YResolution=72\n-IFD0:ResolutionUnit=inches\n"
        "-PNG-pHYs:PixelsPerUnitX=11811\n-PNG-pHYs:PixelsPerUnitY=11811\n"
        "-PNG-pHYs:PixelUnits=meters\n";
  }
  if ((tagging & kPhysCentimetres) != 0) {
    lines +=
        "-PNG-pHYs:PixelsPerUnitX=4724\n-PNG-pHYs:PixelsPerUnitY=4724\n"
        "-PNG-pHYs:PixelUnits=meters\n";
  }
  if ((tagging & kXmpResolution) != 0) {
    lines +=
        "-XMP-tiff:XResolution=600\n-XMP-tiff:YResolution=600\n"
        "-XMP-tiff:ResolutionUnit=inches\n";
  }
  if (std::string_view(input.suffix) == "jxl") {
    lines += "-m\n-q\n";  // exiftool wraps the bare codestream in boxes, and says so
  }
  if (std::string_view(input.suffix) == "png" && (tagging & kIptc) != 0) {
    lines += "-m\n";  // into a "Raw profile type iptc" chunk, which exiftool calls non-standard
  }
  return lines;
}

std::uint32_t number_at(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  }
  return value;
}

// A file's boxes (JPEG XL) or chunks (PNG, after its signature), each
// whole, with its type.
std::vector<std::pair<Bytes, Bytes>> parts(const Bytes& file, std::size_t at, bool png) {
  std::vector<std::pair<Bytes, Bytes>> found;
  while (at + 8 <= file.size()) {
    const std::size_t size = number_at(file, at) + (png ? 12 : 0);
    found.emplace_back(file.substr(at + 4, 4), file.substr(at, size));
    at += size;
  }
  return found;
}

void rework(const InputKind& input, const std::string& file) {
  const Bytes bytes = read_bytes(file);
  Bytes made;
  if (input.rework == InputKind::brotli_boxes) {
    for (const auto& [type, whole] : parts(bytes, 0, false)) {
      const bool metadata = type == "Exif" || type == "xml ";
      made += metadata ? box("brob", type + brotli(whole.substr(8))) : whole;
    }
    ASSERT_NE(made.find("brobExif"), Bytes::npos);
  } else {
    made = bytes.substr(0, 8);
    Bytes exif;
    for (const auto& [type, chunk] : parts(bytes, 8, true)) {
      if (type == "eXIf") {
        exif = chunk.substr(8, chunk.size() - 12);
      } else if (type == "IEND" && input.rework == InputKind::exif_after_data) {
        made += png_chunk("eXIf", exif) + chunk;
      } else if (type == "IDAT" && input.rework == InputKind::exif_as_raw_profile) {
        made += png_chunk("zTXt", Bytes("Raw profile type exif\0\0", 23) +
                                      deflated(raw_profile("exif", exif))) +
                chunk;
      } else {
        made += chunk;
      }
    }
    ASSERT_FALSE(exif.empty());
  }
  std::ofstream(file, std::ios::binary) << made;
}

void make_picture(const InputKind& input, const std::string& file, const TempDir& scratch) {
  VImage picture = random_image(kColumns, kRows, 3, 7);
  switch (input.maker) {
    case InputKind::vips:
      picture.write_to_file(file.c_str());
      break;
    case InputKind::magick:
    case InputKind::big_endian_tiff: {
      const std::string png = scratch.file(std::string(input.name) + "-plain.png");
      picture.write_to_file(png.c_str());
      const bool big = input.maker == InputKind::big_endian_tiff;
      ASSERT_EQ(
          output_of("gm convert '" + png + "' " + (big ? "-endian MSB '" : "'") + file + "' 2>&1"),
          "");
      if (big) {
        ASSERT_EQ(read_bytes(file).substr(0, 2), "MM");
      }
      break;
    }
    case InputKind::photoshop_tiff: {
      // ImageMagick keeps a JPEG's Photoshop block (and the IPTC in it) in
      // the TIFF's tag 34377.
      const std::string jpeg = scratch.file(std::string(input.name) + "-plain.jpg");
      picture.write_to_file(jpeg.c_str());
      ASSERT_EQ(output_of("exiftool -q -overwrite_original -IPTC:Keywords=cat -IPTC:Keywords=dog "
                          "-IPTC:City=Paris -IPTC:By-line=Ann '" +
                          jpeg + "' && convert '" + jpeg + "' '" + file + "' 2>&1"),
                "");
      break;
    }
  }
}

// The run over every input and output, made once: the inputs, what
// exiftool reads in each file, and the warning lines about each input.
struct Outputs {
  std::vector<Tags> inputs;
  std::map<std::string, std::vector<Tags>> outputs;  // by output suffix, in input order
  std::map<std::string, std::string> warnings;       // by input name: its lines
};

// Makes the run over every input into `run`, in `scratch`. A fatal
// failure here returns early; the caller fails with it.
void run_every_input(TempDir& scratch, Outputs& run) {
  std::vector<std::string> files;
  std::string arguments;
  for (const InputKind& input : kInputs) {
    const std::string file = scratch.file(std::string(input.name) + "." + input.suffix);
    make_picture(input, file, scratch);
    files.push_back(file);
    const std::string tags = tagging_arguments(input);
    if (!tags.empty()) {
      arguments += tags + "-q\n-overwrite_original\n" + file + "\n-execute\n";
    }
  }
  // One exiftool for every input.
  std::ofstream(scratch.file("tagging.args")) << arguments;
  const std::string told =
      output_of("exiftool -q -charset UTF8 -@ '" + scratch.file("tagging.args") + "' 2>&1");
  ASSERT_EQ(told, "");
  for (std::size_t i = 0; i < std::size(kInputs); ++i) {
    if (kInputs[i].iptc_type != 0) {
      retype_entry(files[i], 33723, kInputs[i].iptc_type);
    }
    if (kInputs[i].rework == InputKind::brotli_boxes) {
      // exiftool reads no Brotli without a Perl module: it reads the same
      // boxes uncompressed.
      std::filesystem::copy_file(files[i], files[i] + "-uncompressed.jxl");
    }
    if (kInputs[i].rework != InputKind::as_tagged) {
      rework(kInputs[i], files[i]);
    }
  }
  std::string inputs;
  for (const std::string& file : files) {
    inputs += " '" + file + "'";
  }
  std::vector<std::string> read = files;
  for (std::size_t i = 0; i < std::size(kInputs); ++i) {
    if (kInputs[i].rework == InputKind::brotli_boxes) {
      read[i] += "-uncompressed.jxl";
    }
  }
  for (const OutputFormat& format : kOutputs) {
    const std::string folder = scratch.file(format.suffix);
    std::filesystem::create_directories(folder);
    const Outcome outcome = run_command(
        std::string(BRELMO_SIM) + inputs + " -o '" + folder + "/%s." + format.suffix + "'",
        scratch.path());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::istringstream lines(outcome.err);
    for (std::string line; std::getline(lines, line);) {
      for (const InputKind& input : kInputs) {
        if (line.find("/" + std::string(input.name) + ".") != std::string::npos) {
          run.warnings[input.name] += line + "\n";
        }
      }
    }
    for (const InputKind& input : kInputs) {
      read.push_back(folder + "/" + input.name + "." + format.suffix);
    }
  }
  const std::vector<Tags> tags = tags_of(read);
  run.inputs.assign(tags.begin(), tags.begin() + std::ssize(kInputs));
  for (std::size_t f = 0; f < std::size(kOutputs); ++f) {
    const auto first = tags.begin() + std::ssize(kInputs) * static_cast<std::ptrdiff_t>(f + 1);
    run.outputs[kOutputs[f].suffix].assign(first, first + std::ssize(kInputs));
  }
}

// The run is made once, by the first row that needs it, inside that row's
// test: a failure while making it fails that row and every later one,
// rather than turning the whole table into skipped tests that pass.
class MetadataDifference : public ::testing::TestWithParam<InputKind> {
 protected:
  // Null when the run could not be made.
  static const Outputs* run() {
    static TempDir scratch;
    static Outputs made;
    static bool tried = false;
    static bool complete = false;
    if (!tried) {
      tried = true;
      run_every_input(scratch, made);
      complete = !::testing::Test::HasFatalFailure();
    }
    return complete ? &made : nullptr;
  }
};

TEST_P(MetadataDifference, EveryTagArrivesOrAWarningNamesItsBlock) {
  const InputKind& input = GetParam();
  const auto row = static_cast<std::size_t>(
      std::find_if(std::begin(kInputs), std::end(kInputs),
                   [&](const InputKind& one) { return std::string(one.name) == input.name; }) -
      std::begin(kInputs));
  ASSERT_LT(row, std::size(kInputs));
  const Outputs* all = run();
  ASSERT_NE(all, nullptr) << "the run over every input and output did not complete";
  const Entries in = entries_of(all->inputs[row]);
  ASSERT_FALSE(in.empty()) << "exiftool tagged nothing";
  if ((input.tagging & kIptc) != 0 || input.maker == InputKind::photoshop_tiff) {
    ASSERT_TRUE(in.contains("IPTC:Keywords")) << "no IPTC in the input";
  }
  const auto row_warnings = all->warnings.find(input.name);
  const std::string warnings = row_warnings == all->warnings.end() ? "" : row_warnings->second;
  std::vector<std::string> differences;
  for (const OutputFormat& format : kOutputs) {
    const Tags& tags = all->outputs.at(format.suffix)[row];
    const Entries out = entries_of(tags);
    const auto holds = [&](const std::string& block) {
      return (block == "EXIF" && format.exif) || (block == "XMP" && format.xmp) ||
             (block == "IPTC" && format.iptc);
    };
    const std::string output = std::string("/") + input.name + "." + format.suffix;
    std::string warned;  // this output's warning line
    std::istringstream lines(warnings);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(output + ":") != std::string::npos) {
        warned += line;
      }
    }
    std::set<std::string> lost_blocks;
    for (const auto& [key, entry] : in) {
      if (!holds(entry.block)) {
        continue;
      }
      const std::string name = key.substr(key.find(':') + 1);
      auto found = out.find(key);
      if (format.rating_in_xmp && (key == "EXIF:Rating" || key == "EXIF:RatingPercent")) {
        found = out.find(key == "EXIF:Rating" ? "XMP-xmp:Rating" : "XMP-microsoft:RatingPercent");
      }
      if (name == "Orientation" || name.starts_with("ExifImage") ||
          name.starts_with("PixelXDimension") || name.starts_with("PixelYDimension")) {
        continue;  // made true of the output: checked below
      }
      if (found != out.end() && same_value(entry.value, found->second.value)) {
        continue;
      }
      const bool resolution = name.ends_with("Resolution") || name == "ResolutionUnit";
      if (resolution && input.dpi != 0) {
        continue;  // the row says which of the input's resolutions wins: checked below
      }
      // PNG states its resolution in pHYs, and needs no EXIF block for it.
      if (name.ends_with("Resolution") || name == "ResolutionUnit") {
        if (found == out.end() && tags.contains("PNG-pHYs:PixelsPerUnitX")) {
          continue;
        }
      }
      lost_blocks.insert(entry.block);
      if (warned.find(entry.block) == std::string::npos) {
        differences.push_back(std::string(format.suffix) + ": " + key + " \"" + entry.value +
                              "\" became " +
                              (found == out.end() ? "nothing" : "\"" + found->second.value + "\""));
      }
    }
    // A warning names only blocks that lost something.
    for (const char* block : {"EXIF", "XMP", "IPTC"}) {
      if (warned.find(block) != std::string::npos && !lost_blocks.contains(block)) {
        differences.push_back(std::string(format.suffix) + ": a false warning about " + block +
                              ": " + warned);
      }
    }
    // Every block of the output agrees with the picture.
    for (const auto& [key, entry] : out) {
      const std::string name = key.substr(key.find(':') + 1);
      const bool size = name == "ExifImageWidth" || name == "PixelXDimension";
      const bool height = name == "ExifImageHeight" || name == "PixelYDimension";
      if ((name == "Orientation" && entry.value != "1") ||
          (size && entry.value != std::to_string(kColumns)) ||
          (height && entry.value != std::to_string(kRows))) {
        differences.push_back(std::string(format.suffix) + ": " + key + " is " + entry.value);
      }
    }
    // One resolution, the row's where it names one, in every field that states it.
    const std::vector<std::pair<std::string, double>> stated = resolutions(tags);
    for (const auto& [field, dpi] : stated) {
      const double expected = input.dpi != 0 ? input.dpi : stated.front().second;
      if (std::abs(dpi - expected) > 1e-4 * expected) {
        differences.push_back(std::string(format.suffix) + ": " + field + " says " +
                              std::to_string(dpi) + " dpi, not " + std::to_string(expected));
      }
    }
    if (input.dpi != 0 && format.exif && stated.empty()) {
      differences.push_back(std::string(format.suffix) + ": states no resolution");
    }
    for (const char* stored : {"IFD0:StripOffsets", "IFD0:Compression", "IFD1:ThumbnailLength"}) {
      if (std::string(format.suffix) != "tif" && tags.contains(stored)) {
        differences.push_back(std::string(format.suffix) + ": carries " + stored);
      }
    }
  }
  std::string told;
  for (const std::string& difference : differences) {
    told += difference + "\n";
  }
  if (input.known_fault) {
    EXPECT_FALSE(differences.empty()) << "the known fault is fixed: take its mark off the row";
  } else {
    EXPECT_TRUE(differences.empty()) << told << "warnings:\n" << warnings;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, MetadataDifference, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<InputKind>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace brelmo::testing
