// A file's bytes mapped read-only into memory, for walking its container
// without copying it (the decoder reads the file on its own).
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

 private:
  void map(int descriptor, const std::string& name);

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace brelmo::sim
