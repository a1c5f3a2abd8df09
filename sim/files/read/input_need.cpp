#include "sim/files/read/input_need.hpp"

#include <sys/stat.h>

#include <exception>

#include "sim/files/base/memory_model.hpp"
#include "sim/files/base/vips_support.hpp"
#include "sim/files/read/input.hpp"
#include "sim/files/read/input_header.hpp"

namespace brelmo::sim {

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
    const Input opened = Input::open(input, limits);
    if (opened.kind() != InputKind::kFile && opened.kind() != InputKind::kSizelessFile) {
      return kProgramBytes;  // replaced by a stream since: its run will read it
    }
    const vips::VImage header = input_header(opened);
    return picture_need(static_cast<std::uint64_t>(header.width()),
                        static_cast<std::uint64_t>(header.height()),
                        opened.walk().metadata_need + opened.bytes().size());
  } catch (const std::exception&) {
    vips_error_clear();
    return kProgramBytes;
  }
}

}  // namespace brelmo::sim
