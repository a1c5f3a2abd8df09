// A file's bytes mapped into memory, for walking its container without
// copying it (the decoder reads the file on its own), and for handing a
// decoder the file with a few bytes changed: a change is made in this
// process's copy of the pages it touches, never in the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brelmo::sim {

class MappedFile {
 public:
  // Throws PictureError when the file cannot be opened or mapped.
  explicit MappedFile(const std::string& path);
  // The file open on `descriptor`, which `name` names in messages; the
  // descriptor stays the caller's.
  MappedFile(int descriptor, const std::string& name);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  // Puts `bytes` at `at` (within the file) in the mapping.
  void patch(std::size_t at, std::span<const std::uint8_t> bytes);

 private:
  void map(int descriptor, const std::string& name);

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace brelmo::sim
