// Files built to cost time and memory: refused from their headers and a
// walk of their containers, before anything is decoded; and real pictures
// as flat as pictures get, which must still be read.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/files/read/input.hpp"
#include "sim/files/read/picture_data.hpp"
#include "sim/files/read/picture_reader.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"
#include "tests/file_builders.hpp"
#include "tests/picture_samples.hpp"
#include "tests/program_outcome.hpp"
#include "tests/temp_dir.hpp"

namespace brelmo::testing {
namespace {

namespace fs = std::filesystem;

// The reader's complaint, or empty when it read the picture.
std::string refusal(const Bytes& file, const sim::ReadLimits& limits = {}) {
  try {
    sim::read_picture_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), "file", {},
        limits);
    return "";
  } catch (const sim::PictureError& failure) {
    return failure.what();
  }
}

Bytes little_endian16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A JPEG whose frame header claims another size.
Bytes claiming(Bytes jpeg, std::uint16_t columns, std::uint16_t rows) {
  std::size_t frame = jpeg.find("\xff\xc0");
  frame = frame == Bytes::npos ? jpeg.find("\xff\xc2") : frame;
  jpeg.replace(frame + 5, 4, big_endian(static_cast<std::uint32_t>(rows << 16 | columns)));
  return jpeg;
}

// Comment segments of `size` bytes in all, after the start of image.
Bytes with_comments(const Bytes& jpeg, std::size_t size) {
  Bytes comments;
  for (std::size_t left = size; left > 0;) {
    const std::size_t part = std::min<std::size_t>(left, 65000);
    comments +=
        "\xff\xfe" + big_endian(static_cast<std::uint32_t>(part + 2)).substr(2) + Bytes(part, 'c');
    left -= part;
  }
  return jpeg.substr(0, 2) + comments + jpeg.substr(2);
}

// A grey PNG of `depth` bits whose rows are all 0, compressed as zlib best
// can, with `extra` chunks before its data, which holds `coded_rows` rows.
Bytes flat_png(std::uint32_t columns, std::uint32_t rows, int depth, const Bytes& extra = "",
               std::optional<std::uint32_t> coded_rows = {}) {
  const std::size_t row = 1 + (std::size_t{columns} * static_cast<std::size_t>(depth) + 7) / 8;
  const std::vector<Bytef> raw(row * coded_rows.value_or(rows), 0);
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf size = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  const Bytes header = big_endian(columns) + big_endian(rows) + static_cast<char>(depth) +
                       Bytes(4, '\0');  // grey, deflate, adaptive filters, not interlaced
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + extra +
         png_chunk("IDAT", Bytes(reinterpret_cast<const char*>(packed.data()), size)) +
         png_chunk("IEND", "");
}

// A GIF of one frame covering its screen, with `data` as the frame's LZW
// codes and a comment of `padding` bytes before it.
Bytes gif(std::uint16_t columns, std::uint16_t rows, const Bytes& data, std::size_t padding) {
  Bytes file = "GIF89a" + little_endian16(columns) + little_endian16(rows) + Bytes(3, '\0');
  file += "\x21\xfe";
  for (std::size_t left = padding; left > 0; left -= std::min<std::size_t>(left, 255)) {
    const std::size_t part = std::min<std::size_t>(left, 255);
    file += static_cast<char>(part) + Bytes(part, 'c');
  }
  file += '\0';
  file += "\x2c" + Bytes(4, '\0') + little_endian16(columns) + little_endian16(rows) + '\0';
  file += '\x02' + (static_cast<char>(data.size()) + data) + '\0' + "\x3b";
  return file;
}

sim::ReadLimits pixel_limit(std::uint64_t pixels) {
  sim::ReadLimits limits;
  limits.max_pixels = pixels;
  return limits;
}

// Whether the file gets past every check made before decoding; nothing is
// decoded.
bool passes_checks(const Bytes& file, sim::ReadLimits limits) {
  struct Passed {};
  limits.check_extents = [](std::size_t, std::size_t) { throw Passed{}; };
  try {
    refusal(file, limits);
  } catch (const Passed&) {
    return true;
  }
  return false;
}

TEST(HostileFiles, AreRefusedBeforeAnythingIsDecoded) {
  const Bytes jpeg = saved(random_image(64, 64, 3), ".jpg[Q=75,strip]");
  const Bytes progressive = saved(random_image(64, 64, 1), ".jpg[Q=75,interlace,strip]");
  // Its last scan (with the tables before it) again and again.
  const std::size_t last_scan = progressive.rfind("\xff\xda");
  const Bytes scan = progressive.substr(last_scan, progressive.size() - 2 - last_scan);
  Bytes scans = progressive.substr(0, progressive.size() - 2);
  for (int i = 0; i < 100; ++i) {
    scans += scan;
  }
  scans += "\xff\xd9";
  const Bytes text = png_chunk("tEXt", "Comment" + Bytes(1, '\0') + Bytes(1 << 20, 'c'));
  const VImage flat = VImage::black(5000, 4000);
  const Bytes flat_jpeg = saved(flat, ".jpg[Q=90,strip]");

  const struct {
    const char* what;
    Bytes file;
    sim::ReadLimits limits;
    const char* reason;
  } cases[] = {
      {"a JPEG padded with comments",
       with_comments(claiming(jpeg, 8000, 8000), 1 << 20),
       {},
       "claims 8000 x 8000 pixels from"},
      {"a small JPEG claiming 64 MP", claiming(jpeg, 8000, 8000), {}, "bytes of JPEG data"},
      {"a progressive JPEG of 100 scans and more", scans, {}, "scans, more than the 100"},
      // Markers without a length are stepped over, not read as segments.
      {"the same, fill bytes and a restart marker before its tables",
       "\xff\xd8\xff\xff\xff\xd0" + scans.substr(2),
       {},
       "scans, more than the 100"},
      {"a PNG padded with text", flat_png(4000, 4000, 8, text, 1), {}, "bytes of PNG data"},
      {"a GIF padded with a comment",
       gif(8000, 8000, "\x44\x01", 1 << 20),
       {},
       "bytes of GIF data"},
      {"a GIF of 29 bytes", gif(8000, 8000, "\x44\x01", 0), {}, "bytes of GIF data"},
      {"a 1-bit PNG of 144 MP that its data can fill",
       flat_png(12000, 12000, 1),
       {},
       "more than the 128,000,000 pixels brelmo_sim reads unless --max-pixels allows more"},
      {"a picture over a lower limit", saved(random_image(1200, 1000, 3), ".png"),
       pixel_limit(1'000'000), "more than the 1,000,000 pixels brelmo_sim reads"},
      {"a PNG of 0 x 0 pixels", flat_png(0, 0, 8), {}, "its header is unusable"},
      {"a PNG whose text chunk claims 2 GB",
       flat_png(16, 16, 8, big_endian(2'000'000'000) + "iTXt" + "XML:com.adobe.xmp"),
       {},
       "truncated or damaged (its iTXt chunk claims 2000000000 bytes"},
      {"a PNG whose chunk of no letters claims 2 GB",
       flat_png(16, 16, 8, big_endian(2'000'000'000) + "\n\n\n\n"),
       {},
       "truncated or damaged (a chunk claims 2000000000 bytes"},
      {"a flat JPEG of 20 MP",
       flat_jpeg,
       {},
       "less than a bit for every 2 pixels, which photographs carry; --max-pixels 20000000 "
       "reads it"},
      {"a flat TIFF of 20 MP",
       saved(flat, ".tif[compression=deflate,strip]"),
       {},
       "bytes, less than a bit for every 2 pixels"},
  };
  for (const auto& [what, file, limits, reason] : cases) {
    SCOPED_TRACE(what);
    const std::string complaint = refusal(file, limits);
    EXPECT_NE(complaint.find(reason), std::string::npos) << complaint;
  }
}

TEST(HostileFiles, TheFlattestRealPicturesAreRead) {
  // Flat pictures compress best of all: each format's bound must let them
  // through. Beyond a megapixel, where the data is questioned.
  const VImage black = VImage::black(2400, 1600);
  const VImage black_rgb = VImage::black(2400, 1600, VImage::option()->set("bands", 3));
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"a grey JPEG", saved(black, ".jpg[Q=50,optimize_coding,strip]")},
      {"a progressive grey JPEG", saved(black, ".jpg[Q=50,optimize_coding,interlace,strip]")},
      {"a colour JPEG", saved(black_rgb, ".jpg[Q=50,optimize_coding,strip]")},
      {"a 1-bit PNG", flat_png(2400, 1600, 1)},
      {"an 8-bit PNG", saved(black_rgb, ".png[compression=9]")},
      {"a GIF", saved(black_rgb, ".gif")},
      {"a picture at the limit", saved(random_image(1200, 1000, 3), ".png")},
  };
  for (const auto& [what, file] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(refusal(file, pixel_limit(1'200'000 * 4)), "");
  }
  const Bytes at_limit = saved(random_image(1200, 1000, 3), ".png");
  EXPECT_EQ(refusal(at_limit, pixel_limit(1'200'000)), "");
}

TEST(HostileFiles, SparseDataIsReadUpToAGivenPixelLimit) {
  const Bytes flat_jpeg = saved(VImage::black(5000, 4000), ".jpg[Q=90,strip]");
  EXPECT_FALSE(passes_checks(flat_jpeg, {}));
  EXPECT_TRUE(passes_checks(flat_jpeg, pixel_limit(20'000'000)));
  EXPECT_TRUE(passes_checks(saved(VImage::black(4000, 4000), ".jpg[Q=90,strip]"), {}));
  // At the bound, 16 pixels for each byte of data, a picture passes; with
  // one byte less it is refused. (A TIFF counts as a whole.)
  const Bytes flat_tiff = saved(VImage::black(5000, 4000), ".tif[compression=deflate,strip]");
  ASSERT_LT(flat_tiff.size(), 1'249'999U);
  const auto padded_to = [&](std::size_t size) {
    return flat_tiff + Bytes(size - flat_tiff.size(), '\0');
  };
  EXPECT_TRUE(passes_checks(padded_to(1'250'000), {}));
  const std::string complaint = refusal(padded_to(1'249'999));
  EXPECT_NE(complaint.find("from 1,249,999 bytes, less than a bit for every 2 pixels"),
            std::string::npos)
      << complaint;
}

TEST(HostileFiles, OnlyTheCodedDataCounts) {
  const Bytes padding(100'000, 'p');
  const Bytes picture(300, 'd');
  const Bytes webp_chunks = riff_chunk("VP8X", Bytes(10, '\0')) + riff_chunk("ICCP", padding) +
                            riff_chunk("ALPH", Bytes(41, 'a')) + riff_chunk("VP8 ", picture) +
                            riff_chunk("EXIF", padding) + riff_chunk("XMP ", padding);
  const Bytes webp = "RIFF" + little_endian(static_cast<std::uint32_t>(webp_chunks.size() + 4)) +
                     "WEBP" + webp_chunks;
  const Bytes heif =
      box("ftyp", "heic") + box("meta", padding) + box("free", padding) + box("mdat", picture);
  const Bytes jxl = box("JXL ", "\r\n\x87\n") + box("ftyp", "jxl ") + box("Exif", padding) +
                    box("jxlp", picture) + box("xml ", padding) + box("jxlp", picture);
  const Bytes tiff = "II*" + Bytes(1, '\0') + padding;
  const Bytes lossless_chunks = riff_chunk("VP8L", picture) + riff_chunk("EXIF", padding);
  const Bytes lossless_webp =
      "RIFF" + little_endian(static_cast<std::uint32_t>(lossless_chunks.size() + 4)) + "WEBP" +
      lossless_chunks;
  const struct {
    const char* what;
    Bytes file;
    std::uint64_t bytes;
  } cases[] = {
      {"WebP", webp, 341},
      {"WebP, lossless", lossless_webp, 300},
      {"HEIF", heif, 300},
      {"HEIF, its data box running to the end",
       box("ftyp", "avif") + Bytes(4, '\0') + "mdat" + picture, 300},
      {"HEIF, its data box cut short", heif.substr(0, heif.size() - 100), 200},
      {"HEIF with a box of 16 MB given a 64-bit length",
       box("ftyp", "avif") + big_endian(1) + "free" + big_endian(0) + big_endian(16 + (1 << 24)) +
           Bytes(1 << 24, 'p') + box("mdat", picture),
       300},
      {"JPEG XL", jxl, 600},
      {"TIFF: the whole file", tiff, tiff.size()},
  };
  for (const auto& [what, file, bytes] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(sim::picture_data(
                  std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))
                  .bytes,
              bytes);
  }

  // A GIF's data follows its global colour table and a comment; each 12-bit
  // LZW code stands for at most 4096 pixels.
  Bytes gif_file = gif(100, 100, picture.substr(0, 200), 300);
  gif_file[10] = '\x82';  // a global colour table of 8 colours
  gif_file.insert(13, Bytes(24, 't'));
  const sim::PictureData gif_data = sim::picture_data(
      std::span(reinterpret_cast<const std::uint8_t*>(gif_file.data()), gif_file.size()));
  EXPECT_EQ(gif_data.format, "GIF");
  EXPECT_EQ(gif_data.bytes, 200U);
  EXPECT_EQ(gif_data.most_pixels, 200U * 4096 * 8 / 12);
  // A file that is no more than its signature is still known by it.
  const Bytes signature = "\x89PNG\r\n\x1a\n";
  EXPECT_EQ(sim::picture_data(std::span(reinterpret_cast<const std::uint8_t*>(signature.data()),
                                        signature.size()))
                .format,
            "PNG");
}

TEST(HostileFiles, AJpegDecodedPastDamageCarriesOneWarningAndACutOneFails) {
  const Bytes jpeg = saved(random_image(64, 64, 3), ".jpg[Q=75,strip]");
  const std::size_t scan = jpeg.find("\xff\xda");
  const Bytes damaged = jpeg.substr(0, scan) + Bytes(3, '\0') + jpeg.substr(scan);
  const sim::Picture picture = sim::read_picture_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size()), "file");
  EXPECT_EQ(picture.columns, 64U);
  EXPECT_NE(picture.warning.find("extraneous bytes"), std::string::npos) << picture.warning;
  EXPECT_EQ(picture.warning.find('\n'), std::string::npos);
  EXPECT_NE(refusal(jpeg.substr(0, jpeg.size() / 2)).find("truncated or damaged"),
            std::string::npos);
}

// A grey 64 x 48 PNG of noise whose zlib stream is split in two IDAT
// chunks at `split` bytes from its end (the Adler-32 spans both when
// `split` < 4); `damage` changes the stream or the chunks before they are
// put in the file.
Bytes noise_png(std::size_t split, const std::function<void(Bytes&)>& damage_stream,
                const std::function<void(Bytes&)>& damage_chunks = {},
                std::size_t beyond_rows = 0) {
  constexpr std::uint32_t kColumns = 64;
  constexpr std::uint32_t kRows = 48;
  std::vector<Bytef> raw((1 + kColumns) * kRows + beyond_rows);
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    state = state * 1103515245 + 12345;
    raw[i] = i % (1 + kColumns) == 0 ? 0 : static_cast<Bytef>(state >> 24);  // filter 0
  }
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf size = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  Bytes stream(reinterpret_cast<const char*>(packed.data()), size);
  damage_stream(stream);
  Bytes chunks = png_chunk("IDAT", stream.substr(0, stream.size() - split)) +
                 png_chunk("IDAT", stream.substr(stream.size() - split));
  if (damage_chunks) {
    damage_chunks(chunks);
  }
  return "\x89PNG\r\n\x1a\n" +
         png_chunk("IHDR", big_endian(kColumns) + big_endian(kRows) + '\x08' + Bytes(4, '\0')) +
         chunks + png_chunk("IEND", "");
}

// Damaged picture data is refused, one line naming the file and what is
// damaged, whichever checksum tells it; the chunk CRCs are right whenever
// the zlib checksum is wrong.
TEST(HostileFiles, APngWithAWrongChecksumIsRefusedNamingWhatIsDamaged) {
  const auto sound = [](Bytes&) {};
  const auto wrong_adler = [](Bytes& stream) {
    for (std::size_t i = stream.size() - 4; i < stream.size(); ++i) {
      stream[i] = static_cast<char>(~stream[i]);
    }
  };
  const auto wrong_crc = [](Bytes& chunks) { chunks[chunks.size() - 1] ^= 1; };
  for (const std::size_t split : {1000, 2}) {
    SCOPED_TRACE(split);
    EXPECT_EQ(refusal(noise_png(split, sound)), "");
    // Beyond the bytes its header's rows take, the data is not inflated (a
    // bomb would cost time): what follows them is libpng's to judge, and
    // libpng stops once the last row is out.
    EXPECT_EQ(refusal(noise_png(split, wrong_adler, {}, 200'000)), "");
    const struct {
      const char* what;
      Bytes file;
      const char* reason;
    } cases[] = {
        {"a wrong chunk CRC", noise_png(split, sound, wrong_crc), ""},
        {"a wrong zlib checksum", noise_png(split, wrong_adler),
         " (its picture data fails its zlib checksum)"},
    };
    for (const auto& [what, file, reason] : cases) {
      SCOPED_TRACE(what);
      const std::string complaint = refusal(file);
      EXPECT_EQ(
          complaint.rfind(std::string("cannot read file: it is truncated or damaged") + reason, 0),
          0U)
          << complaint;
      EXPECT_EQ(complaint.find('\n'), std::string::npos) << complaint;
    }
  }
}

// brelmo_sim itself: what reaches its standard error.
class FromAnywhere : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (dir / name).string(); }

  void write(const char* name, const Bytes& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // The exit status and standard error of brelmo_sim run with `arguments`.
  std::pair<int, std::string> run(const std::string& arguments,
                                  const std::string& input = "/dev/null") const {
    const Outcome outcome = run_command(BRELMO_SIM " " + arguments, dir, input);
    return {outcome.status, outcome.err};
  }

  const TempDir scratch;
  const fs::path dir = scratch.path();
};

TEST_F(FromAnywhere, StandardInputIsReadAndNamed) {
  write("good.png", saved(random_image(40, 30, 3), ".png"));
  write("notes.txt", "not a picture\n");
  const std::string out = path("out.png");
  EXPECT_EQ(run("- -o " + out, path("good.png")).first, 0);
  EXPECT_EQ(VImage::new_from_file(out.c_str()).width(), 40);
  const std::pair<const char*, const char*> cases[] = {
      {"notes.txt", "brelmo_sim: standard input is not a picture file"},
      {"empty", "brelmo_sim: cannot read standard input: it is empty"},
  };
  write("empty", "");
  for (const auto& [input, reason] : cases) {
    SCOPED_TRACE(input);
    const auto [status, err] = run("- -o " + path("other.png"), path(input));
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(err.starts_with(reason)) << err;
  }
}

// An XMP packet of `body` (elements of one rdf:Description).
Bytes xmp_packet(const Bytes& body) {
  return R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
         R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
         R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" )"
         R"(xmlns:my="http://example.com/my/">)" +
         body + R"(</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
}

// An XMP packet of exactly `size` bytes, a description filling it.
Bytes xmp_of_size(std::size_t size) {
  const Bytes empty = xmp_packet("<dc:description></dc:description>");
  return xmp_packet("<dc:description>" + Bytes(size - empty.size(), 'a') + "</dc:description>");
}

Bytes png_xmp(const Bytes& packet, bool compressed) {
  return png_chunk("iTXt", Bytes("XML:com.adobe.xmp\0", 18) + (compressed ? '\1' : '\0') +
                               Bytes(3, '\0') + (compressed ? deflated(packet) : packet));
}

// A little-endian EXIF block (a TIFF header and IFD0) whose ImageDescription
// is `size` bytes.
Bytes exif_block(std::uint32_t size) {
  return "II*" + Bytes(1, '\0') + little_endian(8) + little_endian16(1) + little_endian16(0x010e) +
         little_endian16(2) + little_endian(size) + little_endian(26) + little_endian(0) +
         Bytes(size - 1, 'd') + Bytes(1, '\0');
}

// A WebP with VP8X flags for the chunks after its picture.
Bytes webp_with(const Bytes& chunks, std::uint8_t flags) {
  const Bytes simple = saved(random_image(16, 16, 3), ".webp[strip]");
  const Bytes canvas = Bytes(1, '\x0f') + Bytes(2, '\0');  // 16 - 1, 24 bits
  const Bytes extended =
      riff_chunk("VP8X", Bytes(1, static_cast<char>(flags)) + Bytes(3, '\0') + canvas + canvas) +
      simple.substr(simple.find("VP8 ")) + chunks;
  return "RIFF" + little_endian(static_cast<std::uint32_t>(extended.size() + 4)) + "WEBP" +
         extended;
}

// A grey TIFF of 16 x 16 pixels, uncompressed, carrying `iptc` as its IPTC
// (bytes: libvips writes and reads the tag's count differently), its
// directory repeated for `pages` pages.
Bytes tiff_with(std::uint32_t pages, const Bytes& iptc = "") {
  const Bytes pixels(256, '\x80');
  const std::uint32_t first = 8 + 256 + static_cast<std::uint32_t>(iptc.size() + iptc.size() % 2);
  Bytes file =
      "II*" + Bytes(1, '\0') + little_endian(first) + pixels + iptc + Bytes(iptc.size() % 2, '\0');
  const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                        std::uint32_t value) {
    return little_endian16(tag) + little_endian16(type) + little_endian(count) +
           little_endian(value);
  };
  Bytes entries = entry(256, 4, 1, 16) + entry(257, 4, 1, 16) + entry(258, 3, 1, 8) +
                  entry(259, 3, 1, 1) + entry(262, 3, 1, 1) + entry(273, 4, 1, 8) +
                  entry(277, 3, 1, 1) + entry(278, 4, 1, 16) + entry(279, 4, 1, 256);
  if (!iptc.empty()) {
    entries += entry(33723, 7, static_cast<std::uint32_t>(iptc.size()), 8 + 256);
  }
  const auto count = static_cast<std::uint16_t>(entries.size() / 12);
  const std::uint32_t directory = 2 + static_cast<std::uint32_t>(entries.size()) + 4;
  for (std::uint32_t page = 0; page < pages; ++page) {
    const std::uint32_t next = page + 1 < pages ? first + (page + 1) * directory : 0;
    file += little_endian16(count) + entries + little_endian(next);
  }
  return file;
}

// `count` IPTC keywords, each a 5-byte dataset header and `size` bytes.
Bytes iptc_keywords(std::size_t count, std::uint16_t size) {
  Bytes datasets;
  for (std::size_t i = 0; i < count; ++i) {
    datasets += "\x1c\x02\x19" + big_endian(size).substr(2) + Bytes(size, 'k');
  }
  return datasets;
}

// A 16 x 16 JPEG XL file in its box container, with `boxes` after its
// codestream.
Bytes jxl_with(const Bytes& boxes) {
  const Bytes codestream = saved(random_image(16, 16, 3), ".jxl");
  return box("JXL ", "\r\n\x87\n") + box("ftyp", "jxl " + Bytes(4, '\0') + "jxl ") +
         box("jxlc", codestream) + boxes;
}

// A JPEG carrying Photoshop's `resources` in its APP13 segment.
Bytes jpeg_with_photoshop(const Bytes& resources) {
  const Bytes jpeg = saved(random_image(16, 16, 3), ".jpg[strip]");
  const Bytes segment = Bytes("Photoshop 3.0\0", 14) + resources;
  return jpeg.substr(0, 2) + "\xff\xed" +
         big_endian(static_cast<std::uint32_t>(segment.size() + 2)).substr(2) + segment +
         jpeg.substr(2);
}

// A JPEG carrying `datasets` in Photoshop's IPTC resource, in its APP13
// segment, as photo tools write it.
Bytes jpeg_with_photoshop_iptc(const Bytes& datasets) {
  return jpeg_with_photoshop(Bytes("8BIM\x04\x04\0\0", 8) +
                             big_endian(static_cast<std::uint32_t>(datasets.size())) + datasets +
                             Bytes(datasets.size() % 2, '\0'));
}

// A JPEG carrying `profile` as its colour profile, in as many APP2
// segments as it takes (at most 65,519 bytes each), as cameras write it.
Bytes jpeg_with_profile(const Bytes& profile) {
  const Bytes jpeg = saved(random_image(16, 16, 3), ".jpg[strip]");
  constexpr std::size_t kPart = 65'519;
  const std::size_t count = (profile.size() + kPart - 1) / kPart;
  Bytes segments;
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes data = Bytes("ICC_PROFILE\0", 12) + static_cast<char>(i + 1) +
                       static_cast<char>(count) + profile.substr(i * kPart, kPart);
    segments +=
        "\xff\xe2" + big_endian(static_cast<std::uint32_t>(data.size() + 2)).substr(2) + data;
  }
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// A 16 x 16 HEIF file carrying `packet` as its XMP item.
Bytes heif_with_xmp(const Bytes& packet) {
  VImage tagged = random_image(16, 16, 3).copy();
  vips_image_set_blob_copy(tagged.get_image(), VIPS_META_XMP_NAME, packet.data(), packet.size());
  return saved(tagged, ".heic");
}

TEST_F(FromAnywhere, MetadataBeyondItsBoundIsLeftOutWithOneWarning) {
  Bytes properties;
  for (int i = 0; i < 10'001; ++i) {
    properties += "<my:p" + std::to_string(i) + ">v</my:p" + std::to_string(i) + ">";
  }
  const Bytes big_xmp =
      xmp_packet("<dc:description>" + Bytes(1'100'000, 'a') + "</dc:description>");
  const Bytes icc = Bytes("icc\0\0", 5) + deflated(Bytes(5 << 20, 'p'));
  const struct {
    const char* what;
    const char* name;
    Bytes file;
    const char* output;
    const char* warning;
    const char* dropped;  // the field of libvips that the output lacks (keeps: no warning)
  } cases[] = {
      {"XMP of exactly 1 MB", "bound-xmp.png",
       flat_png(16, 16, 8, png_xmp(xmp_of_size(1 << 20), true)), "out.png", nullptr,
       VIPS_META_XMP_NAME},
      {"XMP of 1.1 MB, deflated", "big-xmp.png", flat_png(16, 16, 8, png_xmp(big_xmp, true)),
       "out.png", "its XMP (1.0 MB) is larger than 1 MB: left out", VIPS_META_XMP_NAME},
      {"XMP of 10,001 properties", "many-properties.png",
       flat_png(16, 16, 8, png_xmp(xmp_packet(properties), false)), "out.png",
       "its XMP has 10,012 properties, more than 10,000: left out", VIPS_META_XMP_NAME},
      {"WebP XMP of 1.1 MB", "big-xmp.webp", webp_with(riff_chunk("XMP ", big_xmp), 0x04),
       "out.png", "its XMP (1.0 MB) is larger than 1 MB: left out", VIPS_META_XMP_NAME},
      {"EXIF of 1.5 MB", "big-exif.png",
       flat_png(16, 16, 8, png_chunk("eXIf", exif_block(1'500'000))), "out.png",
       "its EXIF (1.4 MB) is larger than 1 MB: left out", VIPS_META_EXIF_NAME},
      {"colour profile of 5 MB, deflated", "big-icc.png",
       flat_png(16, 16, 8, png_chunk("iCCP", icc)), "out.png",
       "its colour profile (5 MB) is larger than 4 MB: left out", VIPS_META_ICC_NAME},
      {"IPTC of 300 KB", "big-iptc.tif", tiff_with(1, iptc_keywords(10, 30'000)), "out.tif",
       "its IPTC (293.0 KB) is larger than 256 KB: left out", VIPS_META_IPTC_NAME},
      {"10,001 IPTC datasets", "many-datasets.tif", tiff_with(1, iptc_keywords(10'001, 1)),
       "out.tif", "its IPTC has 10,001 datasets, more than 10,000: left out", VIPS_META_IPTC_NAME},
      {"10,001 IPTC datasets in a JPEG's Photoshop block", "many-datasets.jpg",
       jpeg_with_photoshop_iptc(iptc_keywords(10'001, 1)), "out.jpg",
       "its IPTC has 10,001 datasets, more than 10,000: left out", VIPS_META_IPTC_NAME},
      {"1,001 TIFF pages", "pages.tif", tiff_with(1'001), "out.png",
       "it has more than 1000 pages: only the first is read", nullptr},
      {"1,000 TIFF pages", "pages.tif", tiff_with(1'000), "out.png", nullptr, nullptr},
      {"WebP XMP of 1.1 MB after a chunk of odd length", "odd.webp",
       webp_with(riff_chunk("ODDS", "abc") + riff_chunk("XMP ", big_xmp), 0x04), "out.png",
       "its XMP (1.0 MB) is larger than 1 MB: left out", VIPS_META_XMP_NAME},
      {"JPEG XL EXIF of 256 MB in Brotli", "bomb.jxl",
       jxl_with(box("brob", "Exif" + brotli("", std::uint64_t{256} << 20))), "out.png",
       "its EXIF is larger than 1 MB: left out", VIPS_META_EXIF_NAME},
      {"JPEG XL XMP of 1.1 MB", "big-xmp.jxl", jxl_with(box("xml ", big_xmp)), "out.png",
       "its XMP is larger than 1 MB: left out", VIPS_META_XMP_NAME},
      {"JPEG colour profile of 5 MB in 81 segments", "big-icc.jpg",
       jpeg_with_profile(Bytes(5 << 20, 'p')), "out.png",
       "its colour profile (5 MB) is larger than 4 MB: left out", VIPS_META_ICC_NAME},
      {"HEIF XMP of 1.1 MB", "big-xmp.heic", heif_with_xmp(big_xmp), "out.png",
       "its XMP (1.0 MB) is larger than 1 MB: left out", VIPS_META_XMP_NAME},
      // A long length: its own length (one byte, eight), then the length;
      // the last dataset empty, ending the block.
      {"10,001 IPTC datasets, two of long lengths", "long-lengths.tif",
       tiff_with(1, Bytes("\x1c\x02\x19\x80\x01\xc8", 6) + Bytes(200, 'k') +
                        Bytes("\x1c\x02\x19\x80\x08", 5) + Bytes(6, '\0') + "\x01\x2c" +
                        Bytes(300, 'k') + iptc_keywords(9'998, 1) + iptc_keywords(1, 0)),
       "out.tif", "its IPTC has 10,001 datasets, more than 10,000: left out", VIPS_META_IPTC_NAME},
      {"10,000 IPTC datasets, then one whose length runs to 9 bytes", "nine.tif",
       tiff_with(1, iptc_keywords(10'000, 1) + Bytes("\x1c\x02\x19\x80\x09", 5) + Bytes(9, '\0')),
       "out.tif", nullptr, nullptr},
  };
  for (const auto& [what, name, file, output, warning, dropped] : cases) {
    SCOPED_TRACE(what);
    write(name, file);
    const std::string out = path(output);
    fs::remove(out);
    const auto [status, err] = run(path(name) + " -o " + out);
    EXPECT_EQ(status, 0) << err;
    const bool kept = warning == nullptr;
    EXPECT_EQ(err, kept ? "" : "brelmo_sim: warning: " + path(name) + ": " + warning + "\n");
    const VImage toned = VImage::new_from_file(out.c_str());
    EXPECT_EQ(toned.width(), 16);
    if (dropped != nullptr) {
      EXPECT_EQ(toned.get_typeof(dropped) != 0, kept) << dropped;
    }
  }
  // The walk itself finds the XMP behind the odd chunk's pad byte, before
  // any library parses it.
  EXPECT_EQ(sim::Input::open(path("odd.webp"), {}).walk().left_out,
            std::vector<std::string>{"its XMP (1.0 MB) is larger than 1 MB: left out"});
  // A TIFF's IPTC entry holds 300,000 values of its type: as many bytes
  // as the type is wide (the types beyond the table hold none).
  const struct {
    std::uint16_t type;
    const char* size;  // of the IPTC; nullptr: no bytes, nothing left out
  } types[] = {{0, nullptr},   {1, "293.0 KB"}, {2, "293.0 KB"}, {3, "585.9 KB"}, {4, "1.1 MB"},
               {5, "2.3 MB"},  {6, "293.0 KB"}, {7, "293.0 KB"}, {8, "585.9 KB"}, {9, "1.1 MB"},
               {10, "2.3 MB"}, {11, "1.1 MB"},  {12, "2.3 MB"},  {13, "1.1 MB"},  {14, nullptr},
               {15, nullptr},  {16, "2.3 MB"},  {17, "2.3 MB"},  {18, "2.3 MB"},  {19, nullptr}};
  for (const auto& [type, size] : types) {
    SCOPED_TRACE(type);
    Bytes file = tiff_with(1, "abcd");
    const std::size_t at = file.find(Bytes("\xbb\x83\x07\0\x04\0\0\0", 8));
    ASSERT_NE(at, Bytes::npos);
    file.replace(at + 2, 6, little_endian16(type) + little_endian(300'000));
    write("typed.tif", file);
    EXPECT_EQ(sim::Input::open(path("typed.tif"), {}).walk().left_out,
              size == nullptr ? std::vector<std::string>{}
                              : std::vector<std::string>{"its IPTC (" + std::string(size) +
                                                         ") is larger than 256 KB: left out"});
  }
}

TEST_F(FromAnywhere, MaxMetadataRaisesTheBounds) {
  start_vips();
  const Bytes big_xmp =
      xmp_packet("<dc:description>" + Bytes(1'100'000, 'a') + "</dc:description>");
  write("big-xmp.png", flat_png(16, 16, 8, png_xmp(big_xmp, true)));
  const auto [status, err] =
      run(path("big-xmp.png") + " --max-metadata 2000000 -o " + path("out.png"));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "");
  const VImage toned = VImage::new_from_file(path("out.png").c_str());
  ASSERT_NE(toned.get_typeof(VIPS_META_XMP_NAME), 0U);
  std::size_t size = 0;
  toned.get_blob(VIPS_META_XMP_NAME, &size);
  EXPECT_GT(size, 1'100'000U);
  // The property count scales with the bytes: 100 KB allow 1,000.
  Bytes properties;
  for (int i = 0; i < 1'100; ++i) {
    properties += "<my:p" + std::to_string(i) + ">v</my:p" + std::to_string(i) + ">";
  }
  // The packet exactly at the bound of its bytes: its properties counted.
  properties += Bytes(100'000 - xmp_packet(properties).size(), ' ');
  write("properties.png", flat_png(16, 16, 8, png_xmp(xmp_packet(properties), false)));
  const auto [scaled_status, scaled_err] =
      run(path("properties.png") + " --max-metadata 100000 -o " + path("out.png"));
  EXPECT_EQ(scaled_status, 0);
  EXPECT_EQ(scaled_err, "brelmo_sim: warning: " + path("properties.png") +
                            ": its XMP has 1,111 properties, more than 1,000: left out\n");
  // It lowers them too, for a JPEG's blocks, which only its segments of
  // 64 KB bound otherwise.
  VImage tagged = random_image(16, 16, 3).copy();
  const Bytes packet = xmp_of_size(20 << 10);
  vips_image_set_blob_copy(tagged.get_image(), VIPS_META_XMP_NAME, packet.data(), packet.size());
  write("xmp.jpg", saved(tagged, ".jpg"));
  const auto [lowered_status, lowered_err] =
      run(path("xmp.jpg") + " --max-metadata 10240 -o " + path("out.png"));
  EXPECT_EQ(lowered_status, 0);
  EXPECT_EQ(lowered_err, "brelmo_sim: warning: " + path("xmp.jpg") +
                             ": its XMP (20 KB) is larger than 10 KB: left out\n");
  EXPECT_EQ(VImage::new_from_file(path("out.png").c_str()).get_typeof(VIPS_META_XMP_NAME), 0U);
  // Below 100 bytes no IPTC dataset is allowed; a Photoshop block that
  // holds no IPTC (only its resolution) has none to count.
  write("photoshop.jpg",
        jpeg_with_photoshop(Bytes("8BIM\x03\xed\0\0", 8) + big_endian(16) + Bytes(16, '\0')));
  const auto [photoshop_status, photoshop_err] =
      run(path("photoshop.jpg") + " --max-metadata 99 -o " + path("out.png"));
  EXPECT_EQ(photoshop_status, 0);
  EXPECT_EQ(photoshop_err, "");
}

// A PNG text chunk of `type` (tEXt, zTXt or iTXt, compressed or not) that
// holds `text` under `keyword`.
Bytes text_chunk(const Bytes& type, const Bytes& keyword, const Bytes& text,
                 bool compressed = false) {
  if (type == "tEXt") {
    return png_chunk(type, keyword + '\0' + text);
  }
  if (type == "zTXt") {
    return png_chunk(type, keyword + Bytes(2, '\0') + deflated(text));
  }
  // compression flag and method, an empty language and translated keyword
  return png_chunk(type, keyword + '\0' + (compressed ? '\1' : '\0') + Bytes(3, '\0') +
                             (compressed ? deflated(text) : text));
}

// What libvips 8.14 does not read, found by walking the file: a PNG's
// older text profiles, a JPEG XL's boxes, a HEIF's XMP item. A block laid
// out wrong is left out and said so; one that is not metadata is not taken.
TEST(HostileFiles, BlocksLibvipsDoesNotReadArriveAndDamagedOnesAreSaid) {
  start_vips();
  const Bytes exif = exif_block(20);  // "II*": a capital hex digit
  const Bytes xmp = xmp_packet("<dc:description>raw</dc:description>");
  const Bytes iptc = iptc_keywords(2, 3);
  const Bytes exif_header("Exif\0\0", 6);
  const Bytes xmp_header("http://ns.adobe.com/xap/1.0/\0", 29);
  const Bytes damaged = "its \"Raw profile type exif\" chunk is damaged: left out";
  const auto png = [](const Bytes& chunk) { return flat_png(16, 16, 8, chunk); };
  const auto xl_box = [](const Bytes& type, const Bytes& data) {  // with a 64-bit size
    return big_endian(1) + type + big_endian(0) +
           big_endian(static_cast<std::uint32_t>(16 + data.size())) + data;
  };
  Bytes relabelled = heif_with_xmp(xmp);
  const std::size_t label = relabelled.find("application/rdf+xml");
  ASSERT_NE(label, Bytes::npos);
  relabelled.replace(label, 19, "application/x-other");
  std::size_t size = 0;
  const VImage heif = VImage::new_from_buffer(relabelled.data(), relabelled.size(), "");
  const auto* heif_exif = static_cast<const char*>(heif.get_blob(VIPS_META_EXIF_NAME, &size));
  const Bytes brotli_exif = brotli(Bytes(4, '\0') + exif);
  const struct {
    const char* what;
    Bytes file;
    Bytes exif;
    Bytes xmp;
    Bytes iptc;
    Bytes left_out;
  } cases[] = {
      {"EXIF in capital hex digits",
       png(text_chunk("tEXt", "Raw profile type exif",
                      raw_profile("exif", exif, "0123456789ABCDEF"))),
       exif_header + exif, "", "", ""},
      {"an APP1 profile holding EXIF",
       png(text_chunk("zTXt", "Raw profile type APP1", raw_profile("APP1", exif_header + exif))),
       exif_header + exif, "", "", ""},
      {"an APP1 profile holding XMP",
       png(text_chunk("iTXt", "Raw profile type APP1", raw_profile("APP1", xmp_header + xmp),
                      true)),
       "", xmp, "", ""},
      {"an XMP profile", png(text_chunk("iTXt", "Raw profile type xmp", raw_profile("xmp", xmp))),
       "", xmp, "", ""},
      {"an IPTC profile",
       png(text_chunk("zTXt", "Raw profile type iptc", raw_profile("iptc", iptc))), "", "", iptc,
       ""},
      {"a profile with a letter that is no hex digit",
       png(text_chunk("tEXt", "Raw profile type exif", "\nexif\n       2\n0g00\n")), "", "", "",
       damaged},
      {"a profile shorter than its length",
       png(text_chunk("tEXt", "Raw profile type exif", "\nexif\n      20\n0a0b" + Bytes(40, '\n'))),
       "", "", "", damaged},
      {"a profile of its type alone", png(text_chunk("tEXt", "Raw profile type exif", "exif")), "",
       "", "", damaged},
      {"a profile whose zlib stream is damaged",
       png(png_chunk("zTXt", Bytes("Raw profile type exif\0\0", 23) + "x\x9c" + Bytes(20, '\xff'))),
       "", "", "", damaged},
      {"a JPEG XL EXIF box with a 64-bit size", jxl_with(xl_box("Exif", Bytes(4, '\0') + exif)),
       exif_header + exif, "", "", ""},
      {"a JPEG XL file cut short in a box's 64-bit size",
       jxl_with(box("xml ", xmp) + big_endian(1) + "Exif" + Bytes(4, '\0')), "", xmp, "", ""},
      {"a JPEG XL EXIF box whose Brotli stream is cut short",
       jxl_with(box("brob", "Exif" + brotli_exif.substr(0, brotli_exif.size() / 2))), "", "", "",
       "its EXIF box is damaged: left out"},
      {"a HEIF item of another content type than XMP", relabelled, Bytes(heif_exif, size), "", "",
       ""},
  };
  const auto text = [](const std::vector<std::uint8_t>& block) {
    return Bytes(block.begin(), block.end());
  };
  for (const auto& [what, file, exif_read, xmp_read, iptc_read, left_out] : cases) {
    SCOPED_TRACE(what);
    const sim::Picture picture = sim::read_picture_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), "file");
    EXPECT_EQ(text(picture.metadata.exif), exif_read);
    EXPECT_EQ(text(picture.metadata.xmp), xmp_read);
    EXPECT_EQ(text(picture.metadata.iptc), iptc_read);
    EXPECT_EQ(picture.warning, left_out);
  }
}

TEST_F(FromAnywhere, ARunOutOfMemoryLeavesNoTemporaryFile) {
  write("noise.jpg", saved(random_image(2000, 2000, 3), ".jpg[Q=95]"));
  // From too little to read the picture, through enough to read it but not
  // to write it, to enough for both: whichever each limit allows.
  for (const int megabytes : {300, 400, 500, 800}) {
    SCOPED_TRACE(megabytes);
    const std::string out = path("out.webp");
    fs::remove(out);
    const Outcome outcome = run_command("ulimit -v " + std::to_string(megabytes * 1024) +
                                            "; " BRELMO_SIM " " + path("noise.jpg") + " -o " + out,
                                        dir);
    EXPECT_EQ(fs::exists(out), outcome.status == 0) << outcome.err;
    if (outcome.status != 0) {
      EXPECT_FALSE(outcome.err.empty());
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".brelmo-")) << entry.path();
    }
  }
}

TEST_F(FromAnywhere, WhatTheCodecLibrariesPrintBecomesPartOfOneLine) {
  // A HEIF cut short: libheif's complaint runs over two lines of what
  // libvips says, and is told whole.
  const Bytes heif = saved(random_image(300, 200, 3), ".heic");
  write("cut.heic", heif.substr(0, heif.size() * 2 / 3));
  const auto [cut_status, cut_err] = run(path("cut.heic") + " -o " + path("out.png"));
  EXPECT_EQ(cut_status, 2);
  EXPECT_TRUE(cut_err.starts_with("brelmo_sim: cannot read " + path("cut.heic") + ": heif: "))
      << cut_err;
  EXPECT_EQ(std::count(cut_err.begin(), cut_err.end(), '\n'), 1) << cut_err;
  Bytes jxl;
  try {
    jxl = saved(random_image(300, 200, 3), ".jxl");
  } catch (const vips::VError&) {
    GTEST_SKIP() << "this libvips writes no JPEG XL";
  }
  // Damage in the middle of the coded data: libjxl traces its way out.
  for (std::size_t i = jxl.size() / 2; i < jxl.size() / 2 + 40; ++i) {
    jxl[i] = static_cast<char>(jxl[i] ^ 0x5a);
  }
  write("damaged.jxl", jxl);
  const auto [status, err] = run(path("damaged.jxl") + " -o " + path("out.png"));
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(err.starts_with("brelmo_sim: cannot read ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // libvips' complaint, then the last line libjxl wrote on its own.
  EXPECT_NE(err.find("JxlDecoderProcessInput; "), std::string::npos) << err;
  EXPECT_EQ(err.find("\\n"), std::string::npos) << err;  // without its line's end, escaped
}

}  // namespace
}  // namespace brelmo::testing
