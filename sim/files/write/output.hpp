// One output of a picture, made once from the name the user gave: the file
// and the saver's options in brackets after it ("toned.jpg[Q=95]"), or an
// extension alone for standard output (".png[compression=9]"). It finds
// what the name is on disk when asked, and so how the picture goes there:
// a regular file (new, replaced, or behind a link) is written to a
// temporary file beside it and renamed; standard output, a FIFO or a
// character device (named or behind a link) gets the whole file made in
// memory, written as to a pipe and never replaced. It checks all of that
// before any picture is read; the writing itself is write_picture's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

#include "sim/files/base/descriptor.hpp"
#include "sim/files/base/write_options.hpp"

namespace brelmo::sim {

struct Saver;  // sim/files/write/saver_options.hpp

class Output {
 public:
  enum class Kind {
    kFile,            // a regular file, new or replaced: a temporary file, then a rename
    kStandardOutput,  // streamed to descriptor 1
    kStream,          // a FIFO or a character device: streamed, never replaced
  };

  // What the name is on disk now.
  struct Destination {
    Kind kind = Kind::kFile;
    // kFile: the file replaced or made, links followed; kStream: the name
    // opened (a link is opened through, never replaced).
    std::filesystem::path file;
  };

  // Only parses the name; throws PictureError when it names no file
  // ("[Q=90]" alone).
  explicit Output(std::string name);

  const std::string& name() const { return name_; }        // as given, options included
  const std::string& file() const { return file_; }        // less the options: "out/x.png", ".png"
  const std::string& options() const { return options_; }  // "[Q=95]", or empty
  bool standard_output() const { return standard_output_; }
  // For messages: the file, or "standard output".
  const std::string& shown() const { return shown_; }

  // Looks at the file system now. Throws PictureError for what no picture
  // is written to: a folder, a link to nothing, a block device, a socket;
  // standard output that is closed, not open for writing, or a terminal.
  Destination destination() const;

  // The saver for the extension: one that makes the whole file in memory
  // for a stream. Throws PictureError when it names no format written.
  Saver saver(const Destination& destination) const;

  // Fails unless a picture can be written here, in one line naming it: the
  // destination above, its folder existing and taking new files, a stream
  // this user may write, the format, and the saver's options with
  // `options`. Nothing is made or opened for good.
  void check(const WriteOptions& options = {}) const;

  // Fails unless its format holds a picture of columns x rows (WebP at most
  // 16383 on either side, JPEG and GIF 65535): once the input's header is
  // known, before its pixels are read.
  void check_fits(std::size_t columns, std::size_t rows) const;

  // A stream's descriptor, opened for writing (a FIFO waits here for its
  // reader, as a shell's redirection does); throws PictureError.
  Descriptor open_stream(const Destination& destination) const;

 private:
  std::string name_;
  std::string file_;
  std::string options_;
  bool standard_output_ = false;
  std::string shown_;
};

// The check of many outputs, each folder and each saver with its options
// tried once however many outputs share them: a batch's planning.
class OutputChecks {
 public:
  explicit OutputChecks(const WriteOptions& options) : options_(options) {}

  // As Output::check.
  void check(const Output& output);

 private:
  WriteOptions options_;
  std::set<std::filesystem::path> folders_;
  std::set<std::string> savers_;
};

// The folder a file name is in: "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& file);

}  // namespace brelmo::sim
