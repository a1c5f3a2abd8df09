// Numbers as a person reads them in a message.
#pragma once

#include <cstdint>
#include <string>

namespace brelmo::sim {

// "1,048,576".
std::string with_separators(std::uint64_t number);

}  // namespace brelmo::sim
