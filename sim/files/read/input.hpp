// One input, opened once by its exact name and read whole into memory this
// program owns: a file, a FIFO, a device, a file whose size says 0 but which
// holds data (/proc), or standard input. Nothing is mapped, so a file that
// shrinks while it is read gives a short picture (refused or toned as it
// is), never a signal. The reader and the batch's weighing both start here,
// and both use the one walk of its container made here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/files/base/read_limits.hpp"
#include "sim/files/read/picture_data.hpp"

namespace brelmo::sim {

// Enough of the start of any readable format for libvips to tell it, and
// for its header to say the picture's size.
inline constexpr std::size_t kFirstBytes = std::size_t{64} << 10;

enum class InputKind {
  kFile,           // a regular file whose size is known before it is read
  kSizelessFile,   // a regular file whose size says 0: /proc, some FUSE mounts
  kFifo,           // a named pipe or a socket: read as a stream
  kDevice,         // a character or block device: read as a stream
  kStandardInput,  // "-"
  kBytes,          // bytes already in memory (the embedded picture, tests, fuzzers)
};

// What one walk of the file's container found, before any library opens it.
struct ContainerWalk {
  PictureData picture;  // the coded picture data, against which its size is judged
  // What was left out of the metadata (each a clause of the warning line).
  std::vector<std::string> left_out;
  // The memory that parsing the metadata left to the libraries takes.
  std::uint64_t metadata_need = 0;
};

class Input {
 public:
  // Opens `name` ("-": standard input) and reads all of it, within the
  // budget in bytes that `limits` and its first bytes allow (see
  // input_budget.hpp). Throws PictureError, a line that names the input
  // and says why: no such file, a folder, a terminal, empty, unreadable,
  // not a picture, more bytes than any picture it could be needs.
  static Input open(const std::string& name, const ReadLimits& limits);
  // Bytes already in memory, which `name` names in messages.
  static Input from_bytes(std::span<const std::uint8_t> bytes, const std::string& name,
                          const ReadLimits& limits);

  // As messages name it: the name given, or "standard input".
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] InputKind kind() const { return kind_; }
  // The file's bytes as the loader reads them: a metadata block beyond its
  // bound already hidden (renamed or given no values), never parsed.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }
  [[nodiscard]] const ContainerWalk& walk() const { return walk_; }

 private:
  Input(std::string name, InputKind kind, std::vector<std::uint8_t> bytes, ContainerWalk walk);

  std::string name_;
  InputKind kind_;
  std::vector<std::uint8_t> bytes_;
  ContainerWalk walk_;
};

// Reads from `descriptor` onto the end of `bytes` until it holds `size`
// bytes (a read interrupted by a signal goes on); false when the input
// ended first. Throws PictureError ("cannot read `name`: ...") on an error.
bool read_up_to(int descriptor, std::vector<std::uint8_t>& bytes, std::size_t size,
                const std::string& name);

}  // namespace brelmo::sim
