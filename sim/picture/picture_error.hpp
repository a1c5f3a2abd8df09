// The one error that reading, writing and handling a picture raise.
#pragma once

#include <stdexcept>

namespace brelmo::sim {

// A file that cannot be read or written, told in one line for a person.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brelmo::sim
