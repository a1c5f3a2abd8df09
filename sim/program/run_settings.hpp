// What every picture's run is told, read and checked once from the command
// line: the host's answers, how pictures are read and written, the trace.
// A batch hands the values themselves to its workers, as one record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/files/read/picture_reader.hpp"
#include "sim/files/write/picture_writer.hpp"
#include "sim/host/picture_host.hpp"

namespace brelmo::sim {

struct RunSettings {
  HostBehaviour host;
  WriteOptions write;
  ReadLimits limits;  // check_extents is set for each picture
  bool show_times = false;
  std::optional<std::string> trace_path;
};

// The settings as one record for a batch's worker: every value but
// ReadLimits' callbacks, which each picture's run sets. Host answers are of
// the kinds the command line gives. (A batch refuses --trace: the trace
// path it sends is always empty.)
std::string encode_settings(const RunSettings& settings);

// Throws std::runtime_error for bytes that encode_settings did not make.
RunSettings decode_settings(std::string_view bytes);

}  // namespace brelmo::sim
