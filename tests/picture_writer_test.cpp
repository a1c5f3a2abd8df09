// Writing picture files: saver options and format limits refused before
// anything is read, the defaults, standard output, links, long names, and
// runs ended by a signal while they write.
#include "sim/files/write/picture_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "sim/files/read/picture_reader.hpp"
#include "sim/files/write/temporary_file.hpp"
#include "sim/picture/picture.hpp"
#include "sim/picture/picture_error.hpp"
#include "tests/asleep_in.hpp"
#include "tests/exiftool.hpp"
#include "tests/fifo_reader.hpp"
#include "tests/picture_samples.hpp"
#include "tests/temp_dir.hpp"

namespace brelmo::testing {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the process writes on a descriptor (1 or 2) while `work` runs.
std::string written_on(int descriptor, const std::string& into, const std::function<void()>& work) {
  const int saved = dup(descriptor);
  const int file = open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, descriptor);
  close(file);
  try {
    work();
  } catch (...) {
    dup2(saved, descriptor);
    close(saved);
    throw;
  }
  dup2(saved, descriptor);
  close(saved);
  return bytes_of(into);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

sim::Picture small_picture(const TempDir& scratch, int columns = 32, int rows = 24) {
  const std::string file = scratch.file("small.png");
  random_image(columns, rows, 3, 9).write_to_file(file.c_str());
  sim::Picture picture = sim::read_picture(file);
  fs::remove(file);
  return picture;
}

TEST(WritePicture, UnusableOptionsAndSizesAreRefusedInOneLineWithNothingWritten) {
  const TempDir scratch;
  const std::string out = scratch.file("out");
  struct Refusal {
    std::string path;
    sim::WriteOptions options;
    const char* reason;
  };
  const Refusal refusals[] = {
      {out + ".jpg[Q=abc]", {}, "'abc' is not an integer"},
      {out + ".jpg[bogus=1]", {}, "no property named `bogus'"},
      {out + ".tif[compression=bogus]", {}, "has no member 'bogus'"},
      {out + ".png[bitdepth=3]", {}, "do not work"},
      {out + ".jpg[Q=1000]", {}, "out of range for property 'Q'"},
      {".webp[Q=1000]", {}, "out of range for property 'Q'"},
      {out + ".jpg[keep=all]", {}, "no property named `keep'"},
      {out + ".jpg", {.quality = 101}, "the quality must be from 1 to 100"},
      {out + ".jxl", {.quality = 1}, "JPEG XL is written at a quality of 5 or more"},
      {".", {}, "it is a folder"},  // a dot alone is no extension
      // What it writes, each extension once (HEIF's saver writes AVIF too).
      {out + ".xyz",
       {},
       "names no format brelmo_sim writes (.jpg, .jpeg, .jpe, .png, .webp, .tif, .tiff, .gif, "
       ".heic, "
       ".heif, .avif, .jxl)"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.path);
    std::string message;
    const std::string printed = written_on(2, scratch.file("stderr.txt"), [&] {
      try {
        sim::Output(refusal.path).check(refusal.options);
      } catch (const sim::PictureError& failure) {
        message = failure.what();
      }
    });
    EXPECT_EQ(printed, "");  // no GLib or libvips warning on the terminal
    EXPECT_NE(message.find(refusal.reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    fs::remove(scratch.file("stderr.txt"));
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{});
  }
  for (const char* usable : {"[Q=95,strip]", "[subsample_mode=on]"}) {
    SCOPED_TRACE(usable);
    EXPECT_NO_THROW(sim::Output(out + ".jpg" + usable).check({.quality = 50}));
  }
  EXPECT_NO_THROW(sim::Output(out + ".tif[compression=lzw]").check());
  EXPECT_NO_THROW(sim::Output(out + ".heic[compression=av1]").check());
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{});

  struct Size {
    const char* format;
    std::size_t columns;
    std::size_t rows;
    const char* refusal;  // or nullptr: it fits
  };
  const Size sizes[] = {{"webp", 16384, 10, "holds at most 16383"},
                        {"webp", 16383, 16383, nullptr},
                        {"jpg", 10, 65536, "holds at most 65535"},
                        {"jpg", 65535, 10, nullptr},
                        {"png", 100000, 10, nullptr}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::string(size.format) + " " + std::to_string(size.columns));
    const std::string path = out + "." + size.format;
    if (size.refusal == nullptr) {
      EXPECT_NO_THROW(sim::Output(path).check_fits(size.columns, size.rows));
    } else {
      try {
        sim::Output(path).check_fits(size.columns, size.rows);
        ADD_FAILURE() << "fits";
      } catch (const sim::PictureError& failure) {
        EXPECT_NE(std::string(failure.what()).find(size.refusal), std::string::npos)
            << failure.what();
      }
    }
  }
}

TEST(WritePicture, DefaultsAreJpegAtNinetyInFullChromaAndTiffWithDeflate) {
  const TempDir scratch;
  const sim::Picture picture = small_picture(scratch);
  const auto write = [&](const std::string& name, sim::WriteOptions options = {}) {
    sim::write_picture(picture, scratch.file(name), {}, options);
    return bytes_of(scratch.file(name.substr(0, name.find('['))));
  };
  const std::string by_default = write("default.jpg");
  EXPECT_EQ(by_default, write("ninety.jpg[Q=90,subsample_mode=off]"));
  EXPECT_NE(by_default, write("seventy.jpg[Q=70]"));
  EXPECT_EQ(VImage::new_from_file(scratch.file("default.jpg").c_str())
                .get_string("jpeg-chroma-subsample"),
            std::string("4:4:4"));
  // --quality sets Q; the path's own options win over it.
  EXPECT_EQ(write("asked.jpg", {.quality = 70}), bytes_of(scratch.file("seventy.jpg")));
  EXPECT_EQ(write("both.jpg[Q=90,subsample_mode=off]", {.quality = 70}), by_default);

  // AVIF: AV1 at libvips' quality, which --quality and the brackets change.
  const std::size_t avif = write("default.avif").size();
  EXPECT_EQ(tags_of(scratch.file("default.avif"))["*:MajorBrand"], "avif");
  EXPECT_LT(write("low.avif", {.quality = 10}).size(), avif);
  EXPECT_GT(write("high.avif[Q=95]").size(), avif);

  // PNG: zlib's fastest level with the sub filter.
  EXPECT_EQ(write("default.png"), write("fast.png[compression=1,filter=sub]"));

  write("default.tif");
  EXPECT_EQ(tags_of(scratch.file("default.tif"))["IFD0:Compression"], "8");  // deflate
  write("lzw.tif[compression=lzw]");
  EXPECT_EQ(tags_of(scratch.file("lzw.tif"))["IFD0:Compression"], "5");
}

// What the process writes on standard output while `work` runs, when
// standard output is a pipe (which cannot seek) read by another thread.
std::string written_to_pipe(const std::function<void()>& work) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  std::string read;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0) {
      read.append(buffer, static_cast<std::size_t>(count));
    }
    close(ends[0]);
  });
  const int saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  const auto restore = [&] {
    dup2(saved, STDOUT_FILENO);  // the pipe's last write end closes here
    close(saved);
    reader.join();
  };
  try {
    work();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return read;
}

// Standard output gets the whole file, byte for byte what the same name
// writes to a file, in every format, with metadata and without.
TEST(WritePicture, AnExtensionAloneWritesToStandardOutput) {
  const TempDir scratch;
  const std::string photo = scratch.file("photo.jpg");
  random_image(16, 12, 3).write_to_file(photo.c_str());
  ASSERT_EQ(output_of("exiftool -q -overwrite_original -Make=Acme -IPTC:Keywords=cat "
                      "-XMP:Rating=4 -XResolution=300 -YResolution=300 '" +
                      photo + "' 2>&1"),
            "");
  const sim::Picture picture = sim::read_picture(photo);
  struct Format {
    const char* suffix;
    const char* options;
    bool exif;
    bool iptc;
  };
  const Format formats[] = {
      {".tif", "", true, true},   {".png", "[compression=9]", true, false},
      {".jpg", "", true, true},   {".webp", "", true, false},
      {".gif", "", false, false}, {".heic", "", true, false},
      {".avif", "", true, false}, {".jxl", "", false, false},
  };
  const std::string file = scratch.file("out");
  for (const Format& format : formats) {
    const std::string to_output = std::string(format.suffix) + format.options;
    try {
      sim::Output(to_output).check_fits(1, 1);
    } catch (const sim::PictureError&) {
      continue;  // this build of libvips has no saver for it
    }
    for (const bool strip : {false, true}) {
      SCOPED_TRACE(to_output + (strip ? " stripped" : ""));
      const std::string piped = written_to_pipe(
          [&] { sim::write_picture(picture, to_output, {}, sim::WriteOptions{.strip = strip}); });
      const std::string to_file = file + format.suffix;
      sim::write_picture(picture, to_file + format.options, {}, sim::WriteOptions{.strip = strip});
      EXPECT_EQ(piped.size(), bytes_of(to_file).size());
      EXPECT_TRUE(piped == bytes_of(to_file));
      std::ofstream(file, std::ios::binary) << piped;
      const Samples written = samples_of(VImage::new_from_file(file.c_str()));
      EXPECT_EQ(written.columns, 16);
      EXPECT_EQ(written.rows, 12);
      auto tags = tags_of(file);
      EXPECT_EQ(tags["IFD0:Make"], format.exif && !strip ? "Acme" : "");
      EXPECT_EQ(tags["IPTC:Keywords"], format.iptc && !strip ? "cat" : "");
      fs::remove(to_file);
    }
  }
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"out", "photo.jpg"}));

  // A reader that went away is an error of the run, not the end of the
  // process, and nothing is left behind.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const int saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  std::string message;
  try {
    sim::write_picture(picture, ".png");
  } catch (const sim::PictureError& failure) {
    message = failure.what();
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(message, "cannot write standard output: Broken pipe");
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"out", "photo.jpg"}));
}

TEST(WritePicture, ALinkIsWrittenThroughAndLongNamesFit) {
  const TempDir scratch;
  const sim::Picture picture = small_picture(scratch);
  fs::create_directories(scratch.path() / "real");
  fs::create_directories(scratch.path() / "links");
  std::ofstream(scratch.file("real/photo.png")) << "the old picture";
  fs::create_symlink("../real/photo.png", scratch.path() / "links/photo.png");
  sim::write_picture(picture, scratch.file("links/photo.png"));
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "links/photo.png"));
  EXPECT_EQ(samples_of(scratch.file("real/photo.png")).columns, 32);
  EXPECT_EQ(names_in(scratch.path() / "links"), std::vector<std::string>{"photo.png"});
  EXPECT_EQ(names_in(scratch.path() / "real"), std::vector<std::string>{"photo.png"});

  fs::create_symlink("nowhere.png", scratch.path() / "links/dangling.png");
  EXPECT_THROW(sim::write_picture(picture, scratch.file("links/dangling.png")), sim::PictureError);

  for (const std::size_t length : {251, 255}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'a') + ".png";
    sim::Output(scratch.file(name)).check();
    sim::write_picture(picture, scratch.file(name));
    EXPECT_EQ(samples_of(scratch.file(name)).rows, 24);
    fs::remove(scratch.file(name));
  }
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"links", "real"}));
}

// A node this test owns, so that a fault that replaced it would replace
// nothing of the machine's: made here as root, else nothing.
bool make_node(const std::string& path, mode_t type, dev_t device) {
  return mknod(path.c_str(), type | 0600, device) == 0;
}

// A FIFO or a character device, named or behind a link, gets the whole
// picture as a pipe does, and stays what it was: a fault that replaced one
// behind a link as root would replace /dev/null.
TEST(WritePicture, AFifoOrADeviceGetsThePictureAndIsNeverReplaced) {
  const TempDir scratch;
  const sim::Picture picture = small_picture(scratch);
  sim::write_picture(picture, scratch.file("plain.png"));
  const std::string expected = bytes_of(scratch.file("plain.png"));
  fs::remove(scratch.file("plain.png"));

  ASSERT_EQ(mkfifo(scratch.file("fifo.png").c_str(), 0600), 0);
  fs::create_symlink("fifo.png", scratch.path() / "to-fifo.png");
  for (const char* name : {"fifo.png", "to-fifo.png"}) {
    SCOPED_TRACE(name);
    FifoReader reader(scratch.file("fifo.png"));
    EXPECT_NO_THROW(sim::write_picture(picture, scratch.file(name)));
    EXPECT_TRUE(reader.finish() == expected);
    EXPECT_TRUE(fs::is_fifo(scratch.file("fifo.png")));
  }
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "to-fifo.png"));

  // A null device: one of our own as root, else /dev/null, which this
  // user cannot replace (a fault then fails to write at all).
  std::string device = scratch.file("null");
  if (!make_node(device, S_IFCHR, makedev(1, 3))) {
    ASSERT_NE(geteuid(), 0U) << "root cannot make a device node here: /dev/null is not risked";
    device = "/dev/null";
  }
  fs::create_symlink(device, scratch.path() / "to-null.png");
  EXPECT_NO_THROW(sim::Output(scratch.file("to-null.png")).check());
  EXPECT_NO_THROW(sim::write_picture(picture, scratch.file("to-null.png")));
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_EQ(fs::read_symlink(scratch.path() / "to-null.png"), device);
  std::vector<std::string> left = {"fifo.png", "to-fifo.png", "to-null.png"};
  if (device != "/dev/null") {
    left.insert(left.begin() + 1, "null");
  }
  EXPECT_EQ(names_in(scratch.path()), left);
}

// The folder removed after the check (tidied away during a long run): the
// write fails at once and says why, with no other temporary name tried.
TEST(WritePicture, AFolderRemovedAfterTheCheckIsToldAtOnce) {
  const TempDir scratch;
  const sim::Picture picture = small_picture(scratch);
  fs::create_directories(scratch.path() / "out");
  const sim::Output output(scratch.file("out/photo.png"));
  output.check();
  fs::remove(scratch.path() / "out");
  try {
    sim::write_picture(picture, output);
    ADD_FAILURE() << "written";
  } catch (const sim::PictureError& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "cannot write " + scratch.file("out/photo.png") + ": No such file or directory");
  }
  // Each failed attempt gives back its place among the files that a signal
  // removes: after more of them than that table holds, a new one still
  // has its place.
  for (int attempt = 0; attempt < 64; ++attempt) {
    EXPECT_THROW(sim::write_picture(picture, output), sim::PictureError);
  }
  const sim::TemporaryFile temporary(scratch.path(), scratch.path() / "photo.png");
  ASSERT_TRUE(fs::exists(temporary.path()));
  sim::remove_temporary_files();
  EXPECT_FALSE(fs::exists(temporary.path()));
}

// A signal that arrives while the writer waits on a full pipe (with a
// handler that does not restart the write) only interrupts the wait.
TEST(WritePicture, AWriteInterruptedByASignalGoesOn) {
  const TempDir scratch;
  const sim::Picture picture = small_picture(scratch, 300, 200);  // far more than a pipe holds
  sim::write_picture(picture, scratch.file("plain.png"));
  const std::string expected = bytes_of(scratch.file("plain.png"));
  const std::string fifo = scratch.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const InterruptingSignal interrupting;
  const pid_t writer_id = gettid();
  const pthread_t writer = pthread_self();
  std::string read;
  std::atomic<bool> written = false;
  std::thread reader([&] {
    const int end = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    // The first signal ends a write that filled the pipe, the second finds
    // the next one with nothing written.
    for (int signals = 0; signals < 2; ++signals) {
      while (!asleep_in(writer_id, SYS_write) && !written) {
        std::this_thread::yield();
      }
      InterruptingSignal::send(writer);
    }
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(end, buffer, sizeof buffer)) > 0) {
      read.append(buffer, static_cast<std::size_t>(count));
    }
    close(end);
  });
  std::string said;
  try {
    sim::write_picture(picture, fifo);
  } catch (const sim::PictureError& failure) {
    said = failure.what();
  }
  written = true;
  reader.join();
  EXPECT_EQ(said, "");
  EXPECT_TRUE(read == expected);
}

// What cannot be written to is refused by the check, before any picture
// is read, in one line that says why; nothing is made or replaced.
TEST(WritePicture, WhatIsNoFileForAPictureIsRefusedByTheCheck) {
  const TempDir scratch;
  fs::create_directories(scratch.path() / "folder");
  fs::create_symlink("folder", scratch.path() / "to-folder.png");
  fs::create_symlink("nowhere.png", scratch.path() / "dangling.png");
  struct Refusal {
    std::string name;
    std::string reason;
  };
  std::vector<Refusal> refusals = {
      {scratch.file("folder"), "it is a folder"},
      {scratch.file("to-folder.png"), "it is a folder"},
      {scratch.file("dangling.png"), "it is a link to nothing"},
      {scratch.file("none/x.png"), "the folder " + scratch.file("none") + " does not exist"},
  };
  // A stream that cannot be opened for writing: as root, a device no
  // driver serves; else a FIFO this user may not write.
  if (make_node(scratch.file("nobody.png"), S_IFCHR, makedev(0, 0))) {
    refusals.push_back({scratch.file("nobody.png"), "No such device or address"});
    ASSERT_TRUE(make_node(scratch.file("disk"), S_IFBLK, makedev(7, 200)));
    fs::create_symlink("disk", scratch.path() / "to-disk.png");
    refusals.push_back({scratch.file("to-disk.png"), "it is a disk (a block device)"});
  } else {
    ASSERT_EQ(mkfifo(scratch.file("nobody.png").c_str(), 0400), 0);
    refusals.push_back({scratch.file("nobody.png"), "Permission denied"});
  }
  // A terminal behind a link.
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  fs::create_symlink(ttyname(terminal), scratch.path() / "to-terminal.png");
  refusals.push_back({scratch.file("to-terminal.png"), "it is a terminal"});
  const std::vector<std::string> before = names_in(scratch.path());
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    try {
      sim::Output(refusal.name).check();
      ADD_FAILURE() << "not refused";
    } catch (const sim::PictureError& failure) {
      const std::string message = failure.what();
      EXPECT_TRUE(message.starts_with("cannot write " + refusal.name + ": ")) << message;
      EXPECT_NE(message.find(refusal.reason), std::string::npos) << message;
    }
  }
  close(controller);
  close(terminal);
  EXPECT_EQ(names_in(scratch.path()), before);
}

// The new picture takes the old one's permissions, not what the umask
// leaves of 0666 for a new file (with no umask, all of it).
TEST(WritePicture, AReplacedFileKeepsItsPermissions) {
  const TempDir scratch;
  const sim::Picture picture = small_picture(scratch);
  const std::string path = scratch.file("shared.png");
  std::ofstream(path) << "the old picture";
  fs::permissions(path, fs::perms(0640));
  const mode_t umask_before = umask(0);
  sim::write_picture(picture, path);
  umask(umask_before);
  EXPECT_EQ(samples_of(path).columns, 32);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
}

// brelmo_sim toning a picture large enough to be caught while it writes,
// ended by each signal; nothing but its input is left.
TEST(WritePicture, ASignalWhileWritingLeavesNoTemporaryFile) {
  const TempDir scratch;
  const std::string input = scratch.file("large.tif");
  noisy_image(3000, 2000).write_to_file(input.c_str());
  const std::string output = scratch.file("toned.png") + "[compression=9]";
  // SIGABRT as GLib raises it when an allocation is refused.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (signal == SIGXFSZ) {
        const rlimit limit{100'000, 100'000};  // the output grows past it
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (signal == SIGABRT) {
        // Ignored, as a parent may leave it: each signal gets back its own
        // action before it is raised again.
        std::signal(SIGXFSZ, SIG_IGN);
      }
      execl(BRELMO_SIM, BRELMO_SIM, input.c_str(), "-o", output.c_str(), nullptr);
      _exit(127);
    }
    if (signal != SIGXFSZ) {
      // Once the temporary file has grown, the saver is writing it.
      const auto writing = [&] {
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
          std::error_code error;
          if (entry.path().filename().string().starts_with(".brelmo-") &&
              fs::file_size(entry.path(), error) > 0) {
            return true;
          }
        }
        return false;
      };
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!writing() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      kill(child, signal);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"large.tif"});
  }
}

}  // namespace
}  // namespace brelmo::testing
