#include "sim/files/read/input_need.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <optional>
#include <vector>

#include "sim/files/base/descriptor.hpp"
#include "sim/files/base/memory_model.hpp"
#include "sim/files/base/vips_support.hpp"
#include "sim/files/container/sniff.hpp"
#include "sim/files/read/input.hpp"
#include "sim/files/read/input_header.hpp"
#include "sim/files/read/picture_data.hpp"

namespace brelmo::sim {

namespace {

// A JPEG's header and every block the reader weighs come before its first
// scan, mostly within its first few KB; its APPn segments are 64 KB at most
// each. Looked at in steps that grow fourfold from the first bytes.
// Past this, a JPEG is read whole like any other file.
constexpr std::size_t kLongestLook = std::size_t{16} << 20;

// The start of a JPEG file up to its first scan; none for another format,
// or for a JPEG whose first scan is not within its first kLongestLook bytes.
std::optional<std::vector<std::uint8_t>> jpeg_head(int descriptor, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t look = kFirstBytes;; look *= 4) {
    const bool more = read_up_to(descriptor, bytes, look, name);
    if (sniff(bytes) != Container::jpeg) {
      return std::nullopt;
    }
    if (picture_data(bytes).scans > 0) {
      return bytes;
    }
    if (!more || look >= kLongestLook) {
      return std::nullopt;
    }
  }
}

}  // namespace

std::uint64_t memory_need(const std::string& input, const ReadLimits& limits) {
  // Looked at by name before it is opened: opening a FIFO would wake its
  // writer for nothing.
  struct stat status {};
  if (input.empty() || input == "-" || stat(input.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return kProgramBytes;
  }
  start_vips();
  try {
    const Descriptor file(open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      return kProgramBytes;  // replaced by a stream since: its run will read it
    }
    const auto file_size = static_cast<std::uint64_t>(status.st_size);
    // A JPEG is weighed from its head; any other file is read as its run
    // reads it, its metadata anywhere in it.
    const std::optional<std::vector<std::uint8_t>> head = jpeg_head(file.get(), input);
    const Input opened =
        head ? Input::from_bytes(*head, input, limits) : Input::open(input, limits);
    if (opened.kind() != InputKind::kFile && opened.kind() != InputKind::kSizelessFile &&
        opened.kind() != InputKind::kBytes) {
      return kProgramBytes;  // replaced by a stream since: its run will read it
    }
    const vips::VImage header = input_header(opened);
    // The file's bytes are held while it is decoded.
    const std::uint64_t held = head ? file_size : opened.bytes().size();
    return picture_need(static_cast<std::uint64_t>(header.width()),
                        static_cast<std::uint64_t>(header.height()),
                        opened.walk().metadata_need + held);
  } catch (const std::exception&) {
    vips_error_clear();
    return kProgramBytes;
  }
}

}  // namespace brelmo::sim
