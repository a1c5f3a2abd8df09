/*
 * Maps a file read-only and private, opened by path or from a caller's descriptor. patch makes the
 * touched pages writable, so its writes land in this process's private copies, and the destructor
 * unmaps.
 */
#include "sim/files/base/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

MappedFile::MappedFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    throw PictureError("cannot read " + path + ": " + std::strerror(errno));
  }
  // The descriptor must be closed whether mapping throws or not; the mapping stays valid after the
  // close.
  try {
    map(descriptor, path);
  } catch (...) {
    close(descriptor);
    throw;
  }
  close(descriptor);
}

MappedFile::MappedFile(int descriptor, const std::string& name) { map(descriptor, name); }

void MappedFile::map(int descriptor, const std::string& path) {
  struct stat status {};
  // An empty file is not mapped: data_ stays null, size_ stays 0, bytes() is an empty span, and no
  // error is raised.
  if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
    void* mapped = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                        descriptor, 0);
    if (mapped != MAP_FAILED) {
      data_ = static_cast<const std::uint8_t*>(mapped);
      size_ = static_cast<std::size_t>(status.st_size);
    }
  }
  // errno is taken before the message is built, since building the string may change it.
  const int failure = errno;
  if (data_ == nullptr && status.st_size > 0) {
    throw PictureError("cannot read " + path + ": " + std::strerror(failure));
  }
}

void MappedFile::patch(std::size_t at, std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || at > size_ || bytes.size() > size_ - at) {
    return;
  }
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // mprotect needs a page-aligned start: with 4096-byte pages, data_ + at at 0x11388 rounds down
  // to 0x11000, and the length runs from there to the last byte written.
  const auto start = reinterpret_cast<std::uintptr_t>(data_ + at) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(data_ + at + bytes.size());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the page that holds data_ + at
  if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) != 0) {
    throw PictureError(std::string("cannot change a copy of a file's bytes: ") +
                       std::strerror(errno));
  }
  std::memcpy(const_cast<std::uint8_t*>(data_) + at, bytes.data(), bytes.size());
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) {
    munmap(const_cast<std::uint8_t*>(data_), size_);
  }
}

}  // namespace brelmo::sim
