// One opened input: every kind of input read into memory the program owns,
// or refused in one line that names it; a file that changes while it is
// read; streams that never end; metadata bounded in all, not only by block.
#include "sim/files/read/input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sim/files/base/memory_model.hpp"
#include "sim/files/read/input_need.hpp"
#include "sim/files/read/picture_reader.hpp"
#include "sim/picture/picture_error.hpp"
#include "tests/asleep_in.hpp"
#include "tests/file_builders.hpp"
#include "tests/picture_samples.hpp"
#include "tests/program_outcome.hpp"
#include "tests/temp_dir.hpp"

namespace brelmo::testing {
namespace {

namespace fs = std::filesystem;

// `png` with `chunks` after its header.
Bytes with_chunks(const Bytes& png, const Bytes& chunks) {
  constexpr std::size_t kAfterHeader = 8 + 25;
  return png.substr(0, kAfterHeader) + chunks + png.substr(kAfterHeader);
}

std::string refusal(const std::string& name, const sim::ReadLimits& limits = {}) {
  try {
    sim::read_picture(name, {}, limits);
    return "";
  } catch (const sim::PictureError& failure) {
    return failure.what();
  }
}

TEST(Input, EveryKindIsReadOrRefusedInOneLineThatNamesIt) {
  const TempDir scratch;
  const Bytes png = saved(random_image(40, 30, 3), ".png");
  write_file(scratch.file("good.png"), png);
  write_file(scratch.file("empty.png"), "");
  fs::create_directories(scratch.file("folder"));
  const struct {
    const char* what;
    std::string name;
    const char* said;  // empty: read
  } cases[] = {
      {"a file", scratch.file("good.png"), ""},
      {"a file whose size says 0 but holds text", "/proc/self/status",
       "/proc/self/status is not a picture file that brelmo_sim can read"},
      {"the same", "/proc/version", "/proc/version is not a picture file"},
      {"a file that cannot be read", "/proc/self/mem",
       "cannot read /proc/self/mem: Input/output error"},
      {"a device that never ends", "/dev/zero", "/dev/zero is in a format that brelmo_sim"},
      {"an empty file", scratch.file("empty.png"), "it is empty"},
      {"a folder", scratch.file("folder"), "is a folder, not a picture"},
      {"no file", scratch.file("missing.png"), "no such file"},
  };
  for (const auto& [what, name, said] : cases) {
    SCOPED_TRACE(what);
    const std::string why = refusal(name);
    EXPECT_NE(why.find(said), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    if (*said != '\0') {
      EXPECT_NE(why.find(name), std::string::npos) << why;
    }
  }
  EXPECT_EQ(sim::Input::open(scratch.file("good.png"), {}).kind(), sim::InputKind::kFile);
  // The refusal lists what is read, each extension once.
  const std::string why = refusal("/proc/version");
  const std::size_t list = why.find("(it reads ");
  ASSERT_NE(list, std::string::npos) << why;
  const std::string read = ", " + why.substr(list + 10, why.size() - list - 11) + ",";
  for (const char* extension : {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".webp", ".gif"}) {
    const std::string item = ", " + std::string(extension) + ",";
    EXPECT_NE(read.find(item), std::string::npos) << why;
    EXPECT_EQ(read.find(item), read.rfind(item)) << why;
  }
}

// The file is cut or grown between its open and its read, where a mapped
// file would have died of SIGBUS: the reader and the batch's weighing.
TEST(Input, AFileChangedWhileReadIsReadAsItIsThen) {
  const TempDir scratch;
  const std::string name = scratch.file("changing.png");
  const Bytes png = saved(random_image(600, 400, 3), ".png[compression=0]");
  const auto changed = [&](std::uintmax_t size) {
    sim::ReadLimits limits;
    limits.opened = [&, size](int) { fs::resize_file(name, size); };
    return limits;
  };
  write_file(name, png);
  EXPECT_NE(refusal(name, changed(png.size() / 2)).find("truncated or damaged"), std::string::npos);
  write_file(name, png);
  // Weighed without a crash, at most what the whole file would need.
  EXPECT_LE(sim::memory_need(name, changed(png.size() / 2)),
            sim::picture_need(600, 400, 0) + png.size());
  write_file(name, png);
  EXPECT_EQ(sim::Input::open(name, changed(png.size() + 1000)).bytes().size(), png.size() + 1000);
}

TEST(Input, AStreamIsReadWithinWhatItsPictureCanNeed) {
  const TempDir scratch;
  const Bytes png = saved(random_image(40, 30, 3), ".png");
  write_file(scratch.file("good.png"), png);
  const std::string out = scratch.file("out.png");
  const struct {
    const char* what;
    std::string command;  // what is piped into brelmo_sim - -o out.png
    const char* said;     // empty: toned
  } cases[] = {
      {"a picture", "cat " + scratch.file("good.png"), ""},
      {"a picture followed by 40 MB of zeros",
       "(cat " + scratch.file("good.png") + "; head -c 40000000 /dev/zero)",
       "brelmo_sim: cannot read standard input: it holds more than"},
      {"zeros without end", "cat /dev/zero", "brelmo_sim: standard input is in a format"},
      {"half a picture",
       "head -c " + std::to_string(png.size() / 2) + " " + scratch.file("good.png"),
       "brelmo_sim: cannot read standard input: it is truncated or damaged"},
  };
  for (const auto& [what, command, said] : cases) {
    SCOPED_TRACE(what);
    fs::remove(out);
    const int status = std::system(
        (command + " 2>/dev/null | " BRELMO_SIM " - -o " + out + " 2>" + scratch.file("err.txt"))
            .c_str());
    const Bytes err = read_bytes(scratch.file("err.txt"));
    EXPECT_EQ(WEXITSTATUS(status), *said == '\0' ? 0 : 2) << err;
    EXPECT_TRUE(err.starts_with(said)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), *said == '\0' ? 0 : 1) << err;
  }
  // A FIFO by its name, as a stream.
  const std::string fifo = scratch.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::remove(out);
  EXPECT_EQ(std::system(("cat " + scratch.file("good.png") + " > " + fifo + " & " BRELMO_SIM " " +
                         fifo + " -o " + out + "; wait")
                            .c_str()),
            0);
  EXPECT_EQ(VImage::new_from_file(out.c_str()).width(), 40);
}

// What a stream may hold: 9 bytes for each pixel its header says (each
// frame of an animated PNG), twice the metadata bound in all and 1 MB. A
// stream of exactly that is read; one byte more is refused.
TEST(Input, AStreamHoldsAtMostWhatItsHeaderAllows) {
  const TempDir scratch;
  const Bytes png = saved(random_image(40, 30, 3), ".png");
  const Bytes jpeg = saved(random_image(40, 30, 3), ".jpg[strip]");
  const auto animated = [&](std::uint32_t frames) {
    return with_chunks(png, png_chunk("acTL", big_endian(frames) + big_endian(0)));
  };
  sim::ReadLimits limits;
  limits.max_metadata = 1000;  // 5,000 bytes in all
  constexpr std::uint64_t kAround = 2 * 5000 + (1 << 20);
  const struct {
    const char* what;
    Bytes start;
    std::uint64_t pixels;
  } cases[] = {
      {"a PNG", png, 40 * 30},
      {"an animated PNG of 3 frames", animated(3), 3 * 40 * 30},
      {"an animated PNG of 1 frame", animated(1), 40 * 30},
      // Fill bytes and a restart marker are skipped on the way to the frame.
      {"a JPEG", jpeg.substr(0, 2) + "\xff\xff\xff\xd0" + jpeg.substr(2), 40 * 30},
  };
  const std::string fifo = scratch.file("stream");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [what, start, pixels] : cases) {
    SCOPED_TRACE(what);
    const std::uint64_t budget = 9 * pixels + kAround;
    for (const std::uint64_t size : {budget, budget + 1}) {
      write_file(scratch.file("sent"), start + Bytes(size - start.size(), '\0'));
      ASSERT_EQ(
          std::system(("cat " + scratch.file("sent") + " >" + fifo + " 2>/dev/null &").c_str()), 0);
      try {
        EXPECT_EQ(sim::Input::open(fifo, limits).bytes().size(), budget);
        EXPECT_EQ(size, budget);
      } catch (const sim::PictureError& failure) {
        EXPECT_EQ(size, budget + 1);
        EXPECT_NE(std::string(failure.what()).find("more than a picture of the size its header"),
                  std::string::npos)
            << failure.what();
      }
    }
  }
}

// A file larger than its header allows is refused from its size, unread:
// a PNG claiming 100 MP may hold about 900 MB, and this one says 2 GB.
TEST(Input, AFileBeyondWhatItsHeaderAllowsIsRefusedUnread) {
  const TempDir scratch;
  const std::string name = scratch.file("large.png");
  const Bytes header = big_endian(10'000) + big_endian(10'000) + Bytes("\x08\x02\0\0\0", 5);
  write_file(name, "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + png_chunk("IDAT", "x"));
  fs::resize_file(name, std::uintmax_t{2} << 30);  // sparse: no disk is used
  const pid_t child = fork();
  if (child == 0) {
    dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
    execl(BRELMO_SIM, BRELMO_SIM, name.c_str(), "-o", scratch.file("out.png").c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage used{};
  ASSERT_EQ(wait4(child, &status, 0, &used), child);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_LT(used.ru_maxrss, 300 << 10) << "KB";  // the 900 MB were never held
}

// A signal that arrives while the reader waits for a slow stream (with a
// handler that does not restart the read) only interrupts the wait.
TEST(Input, AStreamInterruptedByASignalIsReadOn) {
  const TempDir scratch;
  const Bytes png = saved(random_image(40, 30, 3), ".png");
  const std::string fifo = scratch.file("stream");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const InterruptingSignal interrupting;
  const pid_t reader_id = gettid();
  const pthread_t reader = pthread_self();
  std::atomic<bool> done = false;
  std::thread writer([&] {
    sigset_t pipe;  // a reader that left makes the write fail, not the test
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int end = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::write(end, png.data(), 100), 100);
    // Once the reader has taken those bytes and waits for more.
    int unread = 1;
    while ((!asleep_in(reader_id, SYS_read) || unread != 0) && !done) {
      std::this_thread::yield();
      ioctl(end, FIONREAD, &unread);
    }
    InterruptingSignal::send(reader);
    static_cast<void>(::write(end, png.data() + 100, png.size() - 100));
    close(end);
  });
  std::string said;
  try {
    EXPECT_EQ(sim::Input::open(fifo, {}).bytes().size(), png.size());
  } catch (const sim::PictureError& failure) {
    said = failure.what();
  }
  done = true;
  writer.join();
  EXPECT_EQ(said, "");
}

// Many blocks each within its bound: kept up to the bound of them all, the
// rest left out in one clause; the weighing claims no memory for them, and
// 64 bytes for each byte kept (the manual's model).
TEST(Input, MetadataIsBoundedInAllNotOnlyByBlock) {
  const TempDir scratch;
  const Bytes png = saved(random_image(16, 16, 3), ".png");
  const Bytes text = png_chunk("zTXt", Bytes("Comment\0\0", 9) + deflated(Bytes(900'000, 't')));
  const Bytes packet =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + Bytes(190'000, ' ') + "</x:xmpmeta>";
  const Bytes xmp = png_chunk("iTXt", Bytes("XML:com.adobe.xmp\0\1\0\0\0", 22) + deflated(packet));
  const struct {
    const char* what;
    Bytes chunk;
    int count;
    const char* clause;
    std::uint64_t kept;  // bytes of metadata kept
  } cases[] = {
      {"600 text chunks of 900 KB inflated", text, 600,
       "592 more metadata blocks beyond 7.2 MB of metadata in all: left out", 8 * 900'000},
      {"3,000 deflated XMP chunks of 190 KB", xmp, 3000,
       "2960 more metadata blocks beyond 7.2 MB of metadata in all: left out", 40 * packet.size()},
      // A chunk that holds no text counts nothing: all of these fit.
      {"8 text chunks of 950,272 bytes inflated, exactly the bound, each after one without text",
       png_chunk("zTXt", Bytes("Comment\0\0", 9)) +
           png_chunk("zTXt", Bytes("Comment\0\0", 9) + deflated(Bytes(950'272, 't'))),
       8, "", 8 * 950'272},
  };
  for (const auto& [what, chunk, count, clause, kept] : cases) {
    SCOPED_TRACE(what);
    Bytes chunks;
    for (int i = 0; i < count; ++i) {
      chunks += chunk;
    }
    const std::string name = scratch.file("many.png");
    write_file(name, with_chunks(png, chunks));
    const std::uint64_t need = sim::memory_need(name);
    EXPECT_LT(need,
              sim::picture_need(16, 16, 0) + fs::file_size(name) + (std::uint64_t{500} << 20));
    EXPECT_EQ(need, sim::picture_need(16, 16, fs::file_size(name) + 64 * kept));
    const sim::Picture picture = sim::read_picture(name);
    EXPECT_EQ(picture.warning, clause);
  }
}

}  // namespace
}  // namespace brelmo::testing
