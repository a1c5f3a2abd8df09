#include "sim/files/metadata/exiv2_support.hpp"

namespace brelmo::sim {

// Taken over from the std::auto_ptr, once.
std::unique_ptr<Exiv2::Image> open_image(const std::string& path) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(path).release());
#pragma GCC diagnostic pop
}

std::unique_ptr<Exiv2::Image> open_image(const void* file, std::size_t size) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return std::unique_ptr<Exiv2::Image>(
      Exiv2::ImageFactory::open(static_cast<const Exiv2::byte*>(file), static_cast<long>(size))
          .release());
#pragma GCC diagnostic pop
}

std::string buffer_bytes(const Exiv2::DataBuf& buffer) {
  return {reinterpret_cast<const char*>(buffer.pData_), static_cast<std::size_t>(buffer.size_)};
}

std::string all_bytes(Exiv2::BasicIo& io) {
  io.seek(0, Exiv2::BasicIo::beg);
  return buffer_bytes(io.read(static_cast<long>(io.size())));
}

std::int64_t whole_number(const Exiv2::Exifdatum& datum) { return datum.toLong(); }

std::optional<std::string_view> iptc_resource(std::string_view resources) {
  const Exiv2::byte* record = nullptr;
  std::uint32_t header = 0;
  std::uint32_t size = 0;
  if (Exiv2::Photoshop::locateIptcIrb(reinterpret_cast<const Exiv2::byte*>(resources.data()),
                                      static_cast<long>(resources.size()), &record, &header,
                                      &size) != 0) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(record) + header, size);
}

}  // namespace brelmo::sim
