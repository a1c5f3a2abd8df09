/*
 * Makes a pipe with O_CLOEXEC set on both ends from the start and wraps each end in a Descriptor;
 * failure throws with the system's reason.
 */
#include "sim/program/worker_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

Pipe make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw PictureError(std::string("cannot start a worker: ") + std::strerror(errno));
  }
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

}  // namespace brelmo::sim
