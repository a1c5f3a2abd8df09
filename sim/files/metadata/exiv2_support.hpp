// All that brelmo_sim knows of one version of Exiv2: its header, how it
// hands out images and buffers, and the calls whose types change between
// versions. The rest of the program uses Exiv2 through this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Exiv2 0.27 hands images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#if !EXIV2_TEST_VERSION(0, 27, 0) || EXIV2_TEST_VERSION(0, 28, 0)
#error "brelmo_sim is built with Exiv2 0.27.x"
#endif

namespace brelmo::sim {

// The picture file at path, or in memory, opened for its metadata.
std::unique_ptr<Exiv2::Image> open_image(const std::string& path);
std::unique_ptr<Exiv2::Image> open_image(const void* file, std::size_t size);

// The bytes a buffer holds.
std::string buffer_bytes(const Exiv2::DataBuf& buffer);

// The whole of what an image's io holds, read from its start.
std::string all_bytes(Exiv2::BasicIo& io);

// A datum's value as a whole number.
std::int64_t whole_number(const Exiv2::Exifdatum& datum);

// Sets Exiv2 up for this program, once: mute, its XMP registry locked.
void start_exiv2();

// Text as the bytes Exiv2's parsers take.
inline const Exiv2::byte* exiv2_bytes(std::string_view text) {
  return reinterpret_cast<const Exiv2::byte*>(text.data());
}

// The tags of a first directory that say how the input stored its pixels,
// not what the photo is; and whether a datum is one of them.
bool storage_tag(std::uint16_t tag);
bool storage_entry(const Exiv2::Exifdatum& datum);

// The IPTC records among Photoshop's image resources ("8BIM..."), a view
// into `resources`; nullopt when they hold none or cannot be walked.
std::optional<std::string_view> iptc_resource(std::string_view resources);

// The IPTC datasets of a block as libvips keeps it: datasets as they are,
// or Photoshop's resources (after "Photoshop 3.0\0" or not) looked into for
// them; nullopt when resources hold none.
std::optional<std::string_view> iptc_datasets(std::string_view block);

}  // namespace brelmo::sim
