/*
 * Gives the memory the kernel reports as available, in bytes, and falls back to total physical
 * memory when /proc/meminfo cannot be read or has no MemAvailable line.
 */
#include "sim/files/base/memory_model.hpp"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace brelmo::sim {

std::uint64_t memory_available() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> key >> kibibytes >> unit) {
    if (key == "MemAvailable:") {
      return kibibytes * 1024;
    }
  }
  return static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
         static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace brelmo::sim
