#include "sim/files/metadata/incoming_metadata.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "sim/files/base/vips_support.hpp"
#include "sim/files/container/bytes.hpp"
#include "sim/files/metadata/block_kind.hpp"
#include "sim/files/metadata/exiv2_support.hpp"
#include "sim/files/metadata/found_blocks.hpp"
#include "sim/files/metadata/heif_xmp.hpp"
#include "sim/files/metadata/measured_blocks.hpp"
#include "sim/files/metadata/resolution.hpp"
#include "sim/picture/picture_error.hpp"

namespace brelmo::sim {

namespace {

using vips::VImage;

// libvips' files carry no resolution as one pixel a millimetre.
constexpr double kNoResolution = 1.0;

std::vector<std::uint8_t> blob(const VImage& image, const char* name) {
  if (image.get_typeof(name) == 0) {
    return {};
  }
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(image.get_blob(name, &size));
  return {data, data + size};
}

// libvips 8.14 reads no EXIF from a TIFF file: Exiv2 reads it from the
// file's bytes (a TIFF file is laid out as an EXIF block is), with the
// tags of the blocks it would also parse (XMP, IPTC) hidden and its chain
// of pages cut, in a copy of `file`.
std::vector<std::uint8_t> tiff_exif(const VImage& stored, std::span<const std::uint8_t> file) {
  if (stored.get_typeof("vips-loader") == 0 ||
      !std::string_view(stored.get_string("vips-loader")).starts_with("tiffload")) {
    return {};
  }
  std::vector<std::uint8_t> copy(file.begin(), file.end());
  for (const FilePatch& patch : tiff_exif_patches(file)) {
    std::copy(patch.bytes.begin(), patch.bytes.end(),
              copy.begin() + static_cast<std::ptrdiff_t>(patch.at));
  }
  file = copy;
  start_exiv2();
  try {
    Exiv2::ExifData all;
    const Exiv2::ByteOrder order =
        Exiv2::ExifParser::decode(all, file.data(), static_cast<std::uint32_t>(file.size()));
    // The first page's tags and the sub-IFDs it points to (Exif, GPS,
    // interoperability, maker notes); not other pages or images.
    Exiv2::ExifData exif;
    for (const Exiv2::Exifdatum& datum : all) {
      const std::string group = datum.groupName();
      const bool image_tag = group == "Image" && !storage_tag(datum.tag());
      const bool exif_tag = group == "Photo" || group == "GPSInfo" || group == "Iop" ||
                            Exiv2::ExifTags::isMakerGroup(group);
      if (image_tag || exif_tag) {
        exif.add(datum);
      }
    }
    if (exif.empty()) {
      return {};
    }
    Exiv2::Blob encoded;
    Exiv2::ExifParser::encode(encoded, order, exif);
    std::vector<std::uint8_t> block(kExifHeader.begin(), kExifHeader.end());
    block.insert(block.end(), encoded.begin(), encoded.end());
    return block;
  } catch (const std::exception&) {
    return {};
  }
}

bool loaded_by(const VImage& stored, std::string_view loader) {
  return stored.get_typeof("vips-loader") != 0 &&
         std::string_view(stored.get_string("vips-loader")).starts_with(loader);
}

// A TIFF's IPTC as the file holds it: libtiff swapped the bytes of a
// big-endian file's LONG IPTC tag into numbers of this machine (junk to a
// reader of datasets). Photoshop's block (tag 34377) holds the IPTC too,
// and is the whole of it where both are written: it comes first.
std::vector<std::uint8_t> tiff_iptc(const VImage& stored, std::span<const std::uint8_t> file,
                                    std::vector<std::uint8_t> iptc) {
  std::vector<std::uint8_t> photoshop = blob(stored, VIPS_META_PHOTOSHOP_NAME);
  const std::string_view resources(reinterpret_cast<const char*>(photoshop.data()),
                                   photoshop.size());
  if (resources.starts_with("8BIM") && iptc_resource(resources)) {
    return photoshop;
  }
  if (iptc.empty()) {
    return iptc;
  }
  const std::size_t width = tiff_iptc_swapped_width(file);
  if (width != 0) {
    if (iptc.size() % width != 0) {
      return {};
    }
    for (auto at = iptc.begin(); at != iptc.end(); at += static_cast<std::ptrdiff_t>(width)) {
      if constexpr (std::endian::native == std::endian::little) {
        std::reverse(at, at + static_cast<std::ptrdiff_t>(width));
      }
    }
  }
  return iptc;
}

// libvips 8.14 reads no XMP from a HEIF or AVIF file: libheif reads it
// from the bytes the image was loaded from.
std::vector<std::uint8_t> heif_xmp_of(const VImage& stored, std::span<const std::uint8_t> file,
                                      std::uint64_t most, std::vector<std::string>& left_out) {
  if (stored.get_typeof("vips-loader") == 0 ||
      !std::string_view(stored.get_string("vips-loader")).starts_with("heifload")) {
    return {};
  }
  return heif_xmp(file, most, left_out);
}

}  // namespace

Picture::Metadata metadata_of(const VImage& stored, const MetadataBounds& bounds,
                              std::span<const std::uint8_t> file) {
  Picture::Metadata metadata;
  metadata.exif = blob(stored, VIPS_META_EXIF_NAME);
  if (metadata.exif.empty()) {
    metadata.exif = tiff_exif(stored, file);
  }
  metadata.xmp = blob(stored, VIPS_META_XMP_NAME);
  if (metadata.xmp.empty()) {
    metadata.xmp = heif_xmp_of(stored, file, bounds.bytes(BlockKind::xmp), metadata.left_out);
  }
  metadata.iptc = blob(stored, VIPS_META_IPTC_NAME);
  if (loaded_by(stored, "tiffload")) {
    metadata.iptc = tiff_iptc(stored, file, std::move(metadata.iptc));
  }
  // A TIFF without resolution tags gets no unit; one that says 10 pixels a
  // centimetre (as libvips writes a picture that had none) is taken at its
  // word.
  const bool tiff_resolution =
      loaded_by(stored, "tiffload") && stored.get_typeof(VIPS_META_RESOLUTION_UNIT) != 0;
  if (tiff_resolution || stored.xres() != kNoResolution || stored.yres() != kNoResolution) {
    metadata.x_resolution = stored.xres();
    metadata.y_resolution = stored.yres();
    if (stored.get_typeof(VIPS_META_RESOLUTION_UNIT) != 0) {
      metadata.resolution_unit = stored.get_string(VIPS_META_RESOLUTION_UNIT);
    }
  }
  if (stored.get_typeof("vips-loader") != 0) {
    add_found_blocks(metadata, stored.get_string("vips-loader"), file, bounds);
  }
  metadata.had_profile = stored.get_typeof(VIPS_META_ICC_NAME) != 0;
  return metadata;
}

}  // namespace brelmo::sim
