// The walks of picture files' containers, each against a table of framings
// written out byte by byte: the exact end, one byte short, lengths of 2^31
// and 2^32, empty items, fill bytes, restart markers, 64-bit sizes, RIFF's
// padding and directory loops. Each walk is rendered as its items and the
// way it ended, so that a row says in one line what the walk must see. The
// bytes walked end where an unreadable page begins: a walk that reads one
// byte past them faults.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/files/container/bytes.hpp"
#include "sim/files/container/iso_boxes.hpp"
#include "sim/files/container/jpeg_segments.hpp"
#include "sim/files/container/png_chunks.hpp"
#include "sim/files/container/riff_chunks.hpp"
#include "sim/files/container/sniff.hpp"
#include "sim/files/container/tiff_directories.hpp"

namespace brelmo::testing {
namespace {

using namespace std::string_literals;
using sim::WalkEnd;

// An unfenced view of the string's own bytes. The string must outlive the view, as a temporary
// does until the end of the full expression that uses it.
sim::Bytes bytes_of(const std::string& file) { return sim::as_bytes(file); }

// `size` bytes, zeros until written, that end where a page that cannot be
// read begins. The pages are reserved, not filled: bytes of a chunk of
// 2 GiB that are never written cost no memory.
class Fenced {
 public:
  // Rounds size up to whole pages, maps one page more, makes that last page unreadable, and places
  // the bytes so their last one sits right before it. With 4096-byte pages and size 10: readable
  // is 4096, mapped is 8192, and the start is at offset 4086. MAP_NORESERVE lets a 2 GiB mapping
  // succeed without committing memory. For size 0 the start is the guard page itself, and bytes()
  // is empty.
  explicit Fenced(std::size_t size) : size_(size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t readable = (size + page - 1) / page * page;
    mapped_ = readable + page;
    void* map = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) {
      throw std::system_error(errno, std::generic_category(), "mmap");
    }
    map_ = static_cast<std::uint8_t*>(map);
    if (mprotect(map_ + readable, page, PROT_NONE) != 0) {
      // A constructor that throws runs no destructor, so the mapping is released here.
      munmap(map_, mapped_);
      throw std::system_error(errno, std::generic_category(), "mprotect");
    }
    start_ = map_ + readable - size;
  }
  explicit Fenced(const std::string& bytes) : Fenced(bytes.size()) { write(0, bytes); }
  Fenced(const Fenced&) = delete;
  Fenced& operator=(const Fenced&) = delete;
  // Unmaps the guard page together with the readable pages.
  ~Fenced() { munmap(map_, mapped_); }

  // There is no bounds check: callers keep at plus the string's size within size_, or the copy
  // reaches the guard page.
  void write(std::size_t at, const std::string& bytes) {
    std::memcpy(start_ + at, bytes.data(), bytes.size());
  }
  sim::Bytes bytes() const { return {start_, size_}; }

 private:
  std::size_t size_;
  std::size_t mapped_ = 0;
  std::uint8_t* map_ = nullptr;
  std::uint8_t* start_ = nullptr;
};

// A value outside the five enumerators falls out of the switch and shows as "?".
std::string ending(WalkEnd end) {
  switch (end) {
    case WalkEnd::walking:
      return "walking";
    case WalkEnd::end_of_data:
      return "end of data";
    case WalkEnd::end_mark:
      return "end mark";
    case WalkEnd::overrun:
      return "overrun";
    case WalkEnd::malformed:
      return "malformed";
  }
  return "?";
}

// "type@at present/claimed" for each item ("cut" when not whole), then the
// way the walk ended. No row holds 100 items: a walk that gets that far
// has gone back to bytes it walked, and would never end.
template <typename Walk, typename Render>
std::string walked(Walk walk, Render render) {
  std::string items;
  int count = 0;
  // Counts every item taken. The hundredth ends the walk early, so a walk that loops yields a row
  // that can match no expected string, instead of hanging the test.
  while (const auto item = walk.next()) {
    if (++count == 100) {
      return items + "and on without end";
    }
    items += render(*item) + ", ";
  }
  // An ended walk must stay ended: one more next after the loop must give nothing.
  EXPECT_FALSE(walk.next()) << "an ended walk gives no more items";
  return items + ending(walk.end());
}

struct Framing {
  const char* what;
  std::string file;
  const char* expected;
};

// gtest prints a failing row by its description rather than by its raw bytes.
void PrintTo(const Framing& framing, std::ostream* out) { *out << framing.what; }

// The row's description as a test name: its words joined by underscores.
std::string row_name(const ::testing::TestParamInfo<Framing>& row) {
  // Letters and digits are kept; each run of anything else becomes one underscore, never at the
  // start. For example, "a length of 2^31 - 1" becomes a_length_of_2_31_1.
  std::string name;
  for (const char c : std::string_view(row.param.what)) {
    const bool letter = std::isalnum(static_cast<unsigned char>(c)) != 0;
    if (letter) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

// --- PNG chunks ---------------------------------------------------------

std::string png_walk(sim::Bytes file) {
  // Each chunk shows its type, its offset, the data bytes present over its stated length, " cut"
  // when it is not whole, and its checksum when one was read.
  return walked(sim::PngChunks(file), [](const sim::PngChunk& chunk) {
    return std::string(chunk.type) + "@" + std::to_string(chunk.at) + " " +
           std::to_string(chunk.data.size()) + "/" + std::to_string(chunk.length) +
           (chunk.whole() ? "" : " cut") + (chunk.crc ? " crc " + std::to_string(*chunk.crc) : "");
  });
}

// PNG's eight-byte signature; the first chunk after it is at offset 8.
const std::string kPng = "\x89PNG\r\n\x1A\n"s;

class PngChunkFraming : public ::testing::TestWithParam<Framing> {};

TEST_P(PngChunkFraming, WalksTo) {
  // Copied into a fence so the chunk walk cannot read past the row's last byte unnoticed.
  const Fenced file(GetParam().file);
  EXPECT_EQ(png_walk(file.bytes()), GetParam().expected);
}

// Worked row, the exact end at IEND: after the signature, tEXt at 8 takes 4 length, 4 type, 2 data
// and 4 checksum bytes, so IEND starts at 22, and its end mark stops the walk. Lengths are
// big-endian: 7F FF FF FF is 2147483647, of which only 2 bytes are present, so the chunk is cut
// and the walk overruns.
INSTANTIATE_TEST_SUITE_P(
    Container, PngChunkFraming,
    ::testing::Values(
        Framing{"nothing after the signature", kPng, "end of data"},
        Framing{"the exact end at IEND",
                kPng + "\0\0\0\x02tEXtab\0\0\0\x07"s + "\0\0\0\0IEND\0\0\0\x01"s,
                "tEXt@8 2/2 crc 7, IEND@22 0/0 crc 1, end mark"},
        Framing{"the exact end without IEND", kPng + "\0\0\0\x01tEXta\0\0\0\x07"s,
                "tEXt@8 1/1 crc 7, end of data"},
        Framing{"bytes after IEND are not walked",
                kPng + "\0\0\0\0IEND\0\0\0\x01"s + "\0\0\0\x01tEXta\0\0\0\x07"s,
                "IEND@8 0/0 crc 1, end mark"},
        Framing{"an empty chunk between two",
                kPng + "\0\0\0\0IDAT\0\0\0\x02"s + "\0\0\0\x01IDATa\0\0\0\x03"s,
                "IDAT@8 0/0 crc 2, IDAT@20 1/1 crc 3, end of data"},
        Framing{"its checksum one byte short", kPng + "\0\0\0\x01tEXta\0\0\0"s,
                "tEXt@8 1/1 cut, overrun"},
        Framing{"its data one byte short", kPng + "\0\0\0\x03tEXtab"s, "tEXt@8 2/3 cut, overrun"},
        Framing{"its header one byte short", kPng + "\0\0\0\x03tEX"s, "overrun"},
        Framing{"a length of 2^31 - 1", kPng + "\x7F\xFF\xFF\xFFIDATab"s,
                "IDAT@8 2/2147483647 cut, overrun"},
        Framing{"a length of 2^31", kPng + "\x80\0\0\0IDATab"s, "IDAT@8 2/2147483648 cut, overrun"},
        Framing{"a length of 2^32 - 1 after a whole chunk",
                kPng + "\0\0\0\0IDAT\0\0\0\x02"s + "\xFF\xFF\xFF\xFFiTXt"s,
                "IDAT@8 0/0 crc 2, iTXt@20 0/4294967295 cut, overrun"}),
    row_name);

// Chunks whose data is all there, on either side of libpng's largest
// length: the data is 2 GiB of zeros that are never touched.
TEST(Container, PngChunkLengthsAroundTheLargest) {
  // The expected rows show a length of 2^31 - 1 walked whole with its checksum. A length of 2^31
  // is reported cut with an overrun even though all its data and checksum bytes are present.
  const struct {
    std::string header;  // the length and the type
    std::uint32_t length;
    const char* expected;
  } cases[] = {
      {"\x7F\xFF\xFF\xFFIDAT"s, 0x7FFF'FFFFU, "IDAT@8 2147483647/2147483647 crc 7, end of data"},
      {"\x80\0\0\0IDAT"s, 0x8000'0000U, "IDAT@8 2147483648/2147483648 cut, overrun"},
  };
  for (const auto& [header, length, expected] : cases) {
    // Signature, 8 bytes of length and type, the data, and 4 checksum bytes: 2^31 + 20 bytes for
    // the larger case, of which only the first and last pages are written.
    Fenced file(kPng.size() + 8 + std::size_t{length} + 4);
    file.write(0, kPng + header);
    // The checksum goes right after the data, at 8 + 8 + length.
    file.write(kPng.size() + 8 + length, "\0\0\0\x07"s);
    EXPECT_EQ(png_walk(file.bytes()), expected) << length;
  }
}

// --- JPEG segments ------------------------------------------------------

std::string jpeg_walk(const std::string& bytes) {
  const Fenced file(bytes);
  // Each segment shows its marker in two hex digits and its offset. A segment with a length also
  // shows the data present over length - 2, since the length counts its own two bytes. "coded"
  // counts the scan's bytes after its header.
  return walked(sim::JpegSegments(file.bytes()), [](const sim::JpegSegment& segment) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown{kHex[segment.marker >> 4], kHex[segment.marker & 15]};
    shown += "@" + std::to_string(segment.at);
    if (segment.length != 0) {
      shown += " " + std::to_string(segment.data.size()) + "/" + std::to_string(segment.length - 2);
    }
    if (!segment.whole()) {
      shown += " cut";
    }
    if (!segment.coded.empty()) {
      shown += " coded " + std::to_string(segment.coded.size());
    }
    return shown;
  });
}

class JpegSegmentFraming : public ::testing::TestWithParam<Framing> {};

TEST_P(JpegSegmentFraming, WalksTo) { EXPECT_EQ(jpeg_walk(GetParam().file), GetParam().expected); }

// Worked row, the exact end: D8 at 0 has no length. E1 at 2 has length 4, so 2 data bytes. DA at 8
// has length 3, so 1 data byte, then coded bytes 1 2 3 up to D9 at 16. In the restart row, the
// coded bytes run from offset 4 through 12 FF D0 34 FF 00 5 FF D7, 11 bytes, so D9 is at 15.
INSTANTIATE_TEST_SUITE_P(
    Container, JpegSegmentFraming,
    ::testing::Values(Framing{"the exact end at the end of image",
                              "\xFF\xD8\xFF\xE1\0\x04"
                              "ab\xFF\xDA\0\x03"
                              "x123\xFF\xD9"s,
                              "D8@0, E1@2 2/2, DA@8 1/1 coded 3, D9@16, end mark"},
                      Framing{"bytes after the end of image are not walked",
                              "\xFF\xD8\xFF\xD9\xFF\xE1\0\x02"s, "D8@0, D9@2, end mark"},
                      Framing{"fill bytes before a marker",
                              "\xFF\xD8\xFF\xFF\xFF\xE0\0\x02\xFF\xFF\xD9"s,
                              "D8@0, E0@4 0/0, D9@9, end mark"},
                      Framing{"bytes that are no marker, and 0xFF 0x00 outside a scan",
                              "\xFF\xD8zz\xFF\0q\xFF\xFE\0\x03"
                              "c"s,
                              "D8@0, FE@7 1/1, end of data"},
                      Framing{"restart markers and coded 0xFF bytes inside a scan",
                              "\xFF\xDA\0\x02"
                              "12\xFF\xD0"
                              "34\xFF\0"
                              "5\xFF\xD7\xFF\xD9"s,
                              "DA@0 0/0 coded 11, D9@15, end mark"},
                      Framing{"fill bytes end a scan",
                              "\xFF\xDA\0\x02"
                              "12\xFF\xFF\xD9"s,
                              "DA@0 0/0 coded 2, D9@7, end mark"},
                      Framing{"a scan that runs to the end of the bytes",
                              "\xFF\xDA\0\x02"
                              "1234\xFF"s,
                              "DA@0 0/0 coded 4, end of data"},
                      Framing{"a marker without length (TEM, restart) outside a scan",
                              "\xFF\x01\xFF\xD3\xFF\xE2\0\x02"s,
                              "01@0, D3@2, E2@4 0/0, end of data"},
                      Framing{"its data one byte short",
                              "\xFF\xD8\xFF\xE1\0\x05"
                              "ab"s,
                              "D8@0, E1@2 2/3 cut, overrun"},
                      Framing{"the largest length, cut short",
                              "\xFF\xE1\xFF\xFF"
                              "abc"s,
                              "E1@0 3/65533 cut, overrun"},
                      Framing{"its length one byte short", "\xFF\xD8\xFF\xE1\0"s, "D8@0, overrun"},
                      Framing{"a length below its own two bytes",
                              "\xFF\xD8\xFF\xE1\0\x01"
                              "abc"s,
                              "D8@0, malformed"},
                      Framing{"a lone 0xFF at the end", "\xFF\xD8\xFF"s, "D8@0, end of data"},
                      Framing{"0xFF 0x00 at the end", "\xFF\xD8\xFF\0"s, "D8@0, end of data"},
                      Framing{"a scan's header at the end", "\xFF\xD8\xFF\xDA\0\x02"s,
                              "D8@0, DA@2 0/0, end of data"},
                      Framing{"a scan that ends with a restart marker at the end",
                              "\xFF\xDA\0\x02"
                              "1\xFF\xD0"s,
                              "DA@0 0/0 coded 3, end of data"}),
    row_name);

// Each row sits on an edge of a range. Frame markers are C0 to CF except C4, C8 and CC; restart
// markers are D0 to D7; application markers are E0 to EF. BF, D8, DF and F0 belong to none.
TEST(Container, JpegMarkersAreToldByTheirNumber) {
  const struct {
    std::uint8_t marker;
    bool frame, restart, application;
  } cases[] = {
      {0xBF, false, false, false}, {0xC0, true, false, false},  {0xC4, false, false, false},
      {0xC5, true, false, false},  {0xC8, false, false, false}, {0xCC, false, false, false},
      {0xCF, true, false, false},  {0xD0, false, true, false},  {0xD7, false, true, false},
      {0xD8, false, false, false}, {0xDF, false, false, false}, {0xE0, false, false, true},
      {0xEF, false, false, true},  {0xF0, false, false, false},
  };
  for (const auto& [marker, frame, restart, application] : cases) {
    // int{marker} prints the marker as a number rather than as a character.
    EXPECT_EQ(sim::jpeg_marker::frame(marker), frame) << int{marker};
    EXPECT_EQ(sim::jpeg_marker::restart(marker), restart) << int{marker};
    EXPECT_EQ(sim::jpeg_marker::application(marker), application) << int{marker};
  }
}

// --- RIFF chunks --------------------------------------------------------

std::string riff_walk(const std::string& bytes) {
  const Fenced file(bytes);
  // Each chunk shows its four-character type, its offset, the data present over its stated length,
  // and " cut" when it is not whole.
  return walked(sim::RiffChunks(file.bytes()), [](const sim::RiffChunk& chunk) {
    return std::string(chunk.type) + "@" + std::to_string(chunk.at) + " " +
           std::to_string(chunk.data.size()) + "/" + std::to_string(chunk.length) +
           (chunk.whole() ? "" : " cut");
  });
}

// A RIFF header with its size field 0 and form type WEBP; chunks start at 12. The rows still walk
// chunks after it despite that size.
const std::string kRiff = "RIFF\0\0\0\0WEBP"s;

class RiffChunkFraming : public ::testing::TestWithParam<Framing> {};

TEST_P(RiffChunkFraming, WalksTo) { EXPECT_EQ(riff_walk(GetParam().file), GetParam().expected); }

// Worked row, an odd chunk padded: VP8 at 12 has an 8-byte header, 3 data bytes and one pad byte
// to reach an even length, so EXIF starts at 24. A missing final pad byte still ends as end of
// data. Lengths are little-endian: 00 00 00 80 is 2147483648.
INSTANTIATE_TEST_SUITE_P(
    Container, RiffChunkFraming,
    ::testing::Values(Framing{"nothing after the header", kRiff, "end of data"},
                      Framing{"an odd chunk padded, then the exact end",
                              kRiff +
                                  "VP8 \x03\0\0\0"
                                  "abc\0"s +
                                  "EXIF\x02\0\0\0"
                                  "xy"s,
                              "VP8 @12 3/3, EXIF@24 2/2, end of data"},
                      Framing{"the pad byte of the last chunk missing",
                              kRiff + "XMP \x03\0\0\0"
                                      "abc"s,
                              "XMP @12 3/3, end of data"},
                      Framing{"an empty chunk",
                              kRiff + "ALPH\0\0\0\0"s +
                                  "VP8L\x01\0\0\0"
                                  "v"s,
                              "ALPH@12 0/0, VP8L@20 1/1, end of data"},
                      Framing{"its data one byte short",
                              kRiff + "EXIF\x02\0\0\0"
                                      "x"s,
                              "EXIF@12 1/2 cut, overrun"},
                      Framing{"its header one byte short", kRiff + "EXIF\x02\0\0"s, "overrun"},
                      Framing{"a length of 2^31",
                              kRiff + "ICCP\0\0\0\x80"
                                      "ab"s,
                              "ICCP@12 2/2147483648 cut, overrun"},
                      Framing{"a length of 2^32 - 1", kRiff + "ICCP\xFF\xFF\xFF\xFF"s,
                              "ICCP@12 0/4294967295 cut, overrun"}),
    row_name);

TEST(Container, RiffSizeIsTheHeadersLittleEndianNumber) {
  // The second header stops inside the size field, with 7 of the 8 bytes it needs, so there is no
  // size.
  EXPECT_EQ(sim::riff_size(bytes_of("RIFF\x04\x03\x02\x01WEBP"s)), 0x01020304U);
  EXPECT_EQ(sim::riff_size(bytes_of("RIFF\x04\x03\x02"s)), std::nullopt);
}

// --- ISO boxes ----------------------------------------------------------

std::string box_walk(const std::string& bytes) {
  const Fenced file(bytes);
  return walked(sim::IsoBoxes(file.bytes()), [](const sim::IsoBox& box) {
    // Each box shows its content present over its size minus its header. A 16-byte header, which
    // comes from a 64-bit size, is marked large.
    return std::string(box.type) + "@" + std::to_string(box.at) + " " +
           std::to_string(box.content.size()) + "/" + std::to_string(box.size - box.header) +
           (box.header == 16 ? " large" : "") + (box.whole() ? "" : " cut");
  });
}

class IsoBoxFraming : public ::testing::TestWithParam<Framing> {};

TEST_P(IsoBoxFraming, WalksTo) { EXPECT_EQ(box_walk(GetParam().file), GetParam().expected); }

// Worked rows: a size of 0 takes the box to the end of the bytes. A 32-bit size field of 1 means a
// 64-bit size follows: 0x13 = 19 bytes less a 16-byte header leaves 3, so free is at 19. A 32-bit
// 2^31 less its 8-byte header claims 2147483640; 2^32 less 16 claims 4294967280. Sizes below the
// header, 7 or 15, are malformed.
INSTANTIATE_TEST_SUITE_P(
    Container, IsoBoxFraming,
    ::testing::Values(
        Framing{"the exact end",
                "\0\0\0\x0C"
                "ftypavif"s +
                    "\0\0\0\x0A"
                    "mdatab"s,
                "ftyp@0 4/4, mdat@12 2/2, end of data"},
        Framing{"an empty box",
                "\0\0\0\x08"
                "free"s +
                    "\0\0\0\x09"
                    "mdatz"s,
                "free@0 0/0, mdat@8 1/1, end of data"},
        Framing{"a size of 0 runs to the end", "\0\0\0\0mdatabc"s, "mdat@0 3/3, end of data"},
        Framing{"a size of 0 after another box",
                "\0\0\0\x08"
                "free"s +
                    "\0\0\0\0mdatabc"s,
                "free@0 0/0, mdat@8 3/3, end of data"},
        Framing{"a 64-bit size",
                "\0\0\0\x01mdat\0\0\0\0\0\0\0\x13"
                "abc"s +
                    "\0\0\0\x08"
                    "free"s,
                "mdat@0 3/3 large, free@19 0/0, end of data"},
        Framing{"a 64-bit size of 2^32",
                "\0\0\0\x01mdat\0\0\0\x01\0\0\0\0"
                "abc"s,
                "mdat@0 3/4294967280 large cut, overrun"},
        Framing{"a size of 2^31", "\x80\0\0\0mdatab"s, "mdat@0 2/2147483640 cut, overrun"},
        Framing{"its content one byte short",
                "\0\0\0\x0B"
                "Exifab"s,
                "Exif@0 2/3 cut, overrun"},
        Framing{"its header one byte short",
                "\0\0\0\x08"
                "fre"s,
                "overrun"},
        Framing{"its 64-bit size one byte short", "\0\0\0\x01mdat\0\0\0\0\0\0\0"s, "overrun"},
        Framing{"a size smaller than its header",
                "\0\0\0\x07"
                "free"s,
                "malformed"},
        Framing{"a 64-bit size smaller than its header", "\0\0\0\x01mdat\0\0\0\0\0\0\0\x0F"s,
                "malformed"}),
    row_name);

// --- TIFF directories ---------------------------------------------------

std::string tiff_walk(const std::string& bytes) {
  const Fenced file(bytes);
  // A header the parser does not recognize gives nothing, which is shown as "not TIFF".
  const std::optional<sim::TiffFile> tiff = sim::TiffFile::open(file.bytes());
  if (!tiff) {
    return "not TIFF";
  }
  // Each directory shows its offset, then every entry as tag:type x count = value bytes @ its
  // offset, then the next directory's offset and where that offset was read.
  return walked(sim::TiffDirectories(*tiff), [&](const sim::TiffDirectory& directory) {
    std::string shown = "@" + std::to_string(directory.at) + " [";
    for (std::uint64_t i = 0; i < directory.entry_count; ++i) {
      const sim::TiffEntry entry = tiff->entry(directory, i);
      shown += (i == 0 ? "" : " ") + std::to_string(entry.tag) + ":" + std::to_string(entry.type) +
               "x" + std::to_string(entry.count) + "=" + std::to_string(entry.value_bytes) + "@" +
               std::to_string(entry.at);
    }
    return shown + "] next " + std::to_string(directory.next) + "@" +
           std::to_string(directory.next_at);
  });
}

// One directory of one entry (ImageDescription, ASCII, 3 values) and the
// offset of the next, in either byte order.
const std::string kLittleEntry =
    "\x0E\x01\x02\0\x03\0\0\0"
    "ab\0\0"s;
// The same entry, with its tag, type and count in big-endian order.
const std::string kBigEntry =
    "\x01\x0E\0\x02\0\0\0\x03"
    "ab\0\0"s;

class TiffDirectoryFraming : public ::testing::TestWithParam<Framing> {};

TEST_P(TiffDirectoryFraming, WalksTo) {
  EXPECT_EQ(tiff_walk(GetParam().file), GetParam().expected);
}

// Worked row, little-endian: the header points to 8, where a two-byte entry count sits; the
// 12-byte entry is at 10, the next offset at 22, and 0 ends the walk. BigTIFF uses a 16-byte
// header, an eight-byte count at 16, 20-byte entries from 24, and the next offset at 44. Going
// back to an offset already walked is malformed. Type 4 times 2^62 would be 2^64 bytes and shows
// as the largest 64-bit value; type 16 times 2^61 - 1 fits as 2^64 - 8; types 0 and 19 give 0.
INSTANTIATE_TEST_SUITE_P(
    Container, TiffDirectoryFraming,
    ::testing::Values(
        Framing{"little-endian, the exact end",
                "II*\0\x08\0\0\0\x01\0"s + kLittleEntry + "\0\0\0\0"s,
                "@8 [270:2x3=3@10] next 0@22, end mark"},
        Framing{"big-endian, the exact end", "MM\0*\0\0\0\x08\0\x01"s + kBigEntry + "\0\0\0\0"s,
                "@8 [270:2x3=3@10] next 0@22, end mark"},
        Framing{"two pages, then an empty directory",
                "II*\0\x08\0\0\0\x01\0"s + kLittleEntry + "\x1A\0\0\0"s + "\0\0\0\0\0\0"s,
                "@8 [270:2x3=3@10] next 26@22, @26 [] next 0@28, end mark"},
        Framing{"a directory that leads to itself",
                "II*\0\x08\0\0\0\x01\0"s + kLittleEntry + "\x08\0\0\0"s,
                "@8 [270:2x3=3@10] next 8@22, malformed"},
        Framing{"two directories in a loop",
                "II*\0\x08\0\0\0\x01\0"s + kLittleEntry + "\x1A\0\0\0"s + "\0\0\x08\0\0\0"s,
                "@8 [270:2x3=3@10] next 26@22, @26 [] next 8@28, malformed"},
        Framing{"its next offset one byte short",
                "II*\0\x08\0\0\0\x01\0"s + kLittleEntry + "\0\0\0"s, "overrun"},
        Framing{"more entries than the bytes hold", "II*\0\x08\0\0\0\xFF\xFF"s + kLittleEntry,
                "overrun"},
        Framing{"a next directory past the end", "II*\0\x08\0\0\0\0\0\x40\0\0\0"s,
                "@8 [] next 64@10, overrun"},
        Framing{"a first directory inside the header", "II*\0\x04\0\0\0\0\0\0\0"s, "overrun"},
        Framing{"a first directory one byte inside the header", "II*\0\x07\0\0\0\0\0\0\0\0"s,
                "overrun"},
        Framing{"a header one byte short", "II*\0\x08\0\0"s, "not TIFF"},
        Framing{"BigTIFF, with a count whose bytes overflow",
                "II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0"s + "\x01\0\0\0\0\0\0\0"s +
                    "\xBB\x82\x04\0\0\0\0\0\0\0\0\x40"
                    "abcdefgh"s +
                    "\0\0\0\0\0\0\0\0"s,
                "@16 [33467:4x4611686018427387904=18446744073709551615@24] next 0@44, end mark"},
        Framing{"BigTIFF, big-endian, one entry of 2^32 bytes",
                "MM\0+\0\x08\0\0\0\0\0\0\0\0\0\x10"s + "\0\0\0\0\0\0\0\x01"s +
                    "\x02\xBC\0\x01\0\0\0\x01\0\0\0\0"
                    "abcdefgh"s +
                    "\0\0\0\0\0\0\0\0"s,
                "@16 [700:1x4294967296=4294967296@24] next 0@44, end mark"},
        Framing{"BigTIFF, entries of shorts, of types not known, and the largest count that fits",
                "II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0"s + "\x04\0\0\0\0\0\0\0"s +
                    "\0\x01\x03\0\x03\0\0\0\0\0\0\0\x01\0\x02\0\x03\0\0\0"s +
                    "\x01\x01\0\0\x05\0\0\0\0\0\0\0"
                    "abcdefgh"s +
                    "\x02\x01\x13\0\x05\0\0\0\0\0\0\0"
                    "abcdefgh"s +
                    "\x03\x01\x10\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x1F\0\0\0\0\0\0\0\0"s +
                    "\0\0\0\0\0\0\0\0"s,
                "@16 [256:3x3=6@24 257:0x5=0@44 258:19x5=0@64 "
                "259:16x2305843009213693951=18446744073709551608@84] next 0@104, end mark"}),
    row_name);

// II and MM give the byte order. A 42 ('*') marks classic TIFF with 4-byte offsets; a 43 ('+')
// marks BigTIFF with 8-byte offsets. Every header puts its first directory at 256 in its own
// order: classic headers in bytes 4 to 7, BigTIFF in bytes 8 to 15.
TEST(Container, TiffHeadersTellTheirByteOrderAndOffsets) {
  const struct {
    std::string header;
    sim::ByteOrder order;
    bool big;
    std::size_t offset_width;
  } cases[] = {
      {"II*\0\0\x01\0\0"s, sim::ByteOrder::little, false, 4},
      {"MM\0*\0\0\x01\0"s, sim::ByteOrder::big, false, 4},
      {"II+\0\x08\0\0\0\0\x01\0\0\0\0\0\0"s, sim::ByteOrder::little, true, 8},
      {"MM\0+\0\x08\0\0\0\0\0\0\0\0\x01\0"s, sim::ByteOrder::big, true, 8},
  };
  for (const auto& [header, order, big, offset_width] : cases) {
    const std::optional<sim::TiffFile> tiff = sim::TiffFile::open(bytes_of(header));
    // ASSERT ends the test here, since the lines after it dereference tiff.
    ASSERT_TRUE(tiff) << ::testing::PrintToString(header);
    EXPECT_EQ(tiff->order(), order) << ::testing::PrintToString(header);
    EXPECT_EQ(tiff->big(), big) << ::testing::PrintToString(header);
    EXPECT_EQ(tiff->offset_width(), offset_width) << ::testing::PrintToString(header);
    EXPECT_EQ(tiff->first_directory(), 256U) << ::testing::PrintToString(header);
  }
}

// --- Bytes and formats --------------------------------------------------

TEST(Container, NumbersAreReadWithinTheBytesOnly) {
  // number_at takes an offset, a width and a byte order, and gives nothing unless all the bytes
  // lie inside. At offset 2, width 4 needs index 5 of only five bytes. The largest size_t offset
  // shows that offset plus width does not wrap round into range.
  const std::string bytes = "\x01\x02\x03\x04\x05"s;
  EXPECT_EQ(sim::number_at(bytes_of(bytes), 1, 4, sim::ByteOrder::big), 0x02030405U);
  EXPECT_EQ(sim::number_at(bytes_of(bytes), 1, 4, sim::ByteOrder::little), 0x05040302U);
  EXPECT_EQ(sim::number_at(bytes_of(bytes), 2, 4, sim::ByteOrder::big), std::nullopt);
  EXPECT_EQ(sim::number_at(bytes_of(bytes), 6, 1, sim::ByteOrder::big), std::nullopt);
  EXPECT_EQ(sim::number_at(bytes_of(bytes), std::numeric_limits<std::size_t>::max(), 2,
                           sim::ByteOrder::big),
            std::nullopt);
  EXPECT_EQ(sim::number_at(bytes_of("\x80\0\0\0\0\0\0\x01"s), 0, 8, sim::ByteOrder::big),
            0x8000'0000'0000'0001ULL);
  // big_endian_bytes splits a 32-bit value into four bytes, most significant first.
  EXPECT_EQ(sim::big_endian_bytes(0x01020304U), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

// Cut or wrong signatures are unknown: seven PNG bytes, a RIFF form type that is three bytes long
// or other than WEBP, a TIFF magic with a wrong next byte. An ISO file needs only ftyp at bytes 4
// to 7, not a brand. An empty start is unknown.
TEST(Container, FormatsAreToldFromTheirFirstBytes) {
  using sim::Container;
  const std::pair<std::string, Container> cases[] = {
      {"\xFF\xD8\xFF"s, Container::jpeg},
      {"\x89PNG\r\n\x1A\n"s, Container::png},
      {"\x89PNG\r\n\x1A"s, Container::unknown},
      {"GIF89a"s, Container::gif},
      {"II*\0"s, Container::tiff},
      {"MM\0*"s, Container::tiff},
      {"II+\0"s, Container::tiff},
      {"MM\0+"s, Container::tiff},
      {"MM\0\x2C"s, Container::unknown},
      {"II*\x01"s, Container::unknown},
      {"II+\x01"s, Container::unknown},
      {"RIFF\0\0\0\0WEBP"s, Container::webp},
      {"RIFF\0\0\0\0WAVE"s, Container::unknown},
      {"RIFF\0\0\0\0WEB"s, Container::unknown},
      {"\0\0\0\x18"
       "ftypheic"s,
       Container::iso_boxes},
      {"\0\0\0\x18"
       "ftyp"s,
       Container::iso_boxes},
      {"\0\0\0\x18"
       "fty"s,
       Container::unknown},
      {"\0\0\0\x0CJXL \r\n\x87\n"s, Container::jxl_boxes},
      {"\0\0\0\x0CJXL \r\n\x87"s, Container::unknown},
      {"\xFF\x0A"s, Container::jxl_codestream},
      {""s, Container::unknown},
  };
  for (const auto& [start, container] : cases) {
    // Fenced so that sniff reading past a short start hits the guard page and stops the process,
    // instead of passing unnoticed.
    const Fenced first(start);
    EXPECT_EQ(sim::sniff(first.bytes()), container) << ::testing::PrintToString(start);
  }
}

}  // namespace
}  // namespace brelmo::testing
