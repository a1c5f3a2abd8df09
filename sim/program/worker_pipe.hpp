// The pipes a batch starts its workers with (and catches its signals
// through): both ends closed when this program starts another, so that a
// worker holds only the ends it is handed.
#pragma once

#include "sim/files/base/descriptor.hpp"

namespace brelmo::sim {

struct Pipe {
  Descriptor read;
  Descriptor write;
};

// Throws PictureError when no pipe can be made (no descriptors left): no
// worker can be started then.
Pipe make_pipe();

}  // namespace brelmo::sim
