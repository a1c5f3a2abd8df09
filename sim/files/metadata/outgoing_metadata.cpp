#include "sim/files/metadata/outgoing_metadata.hpp"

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

// What a picture that gave none says: what most programs assume.
constexpr double kDefaultResolution = 72 / 25.4;

// The EXIF block decoded, with the byte order it was written in.
struct DecodedExif {
  Exiv2::ExifData data;
  Exiv2::ByteOrder order = Exiv2::littleEndian;
};

std::optional<DecodedExif> decoded_exif(const Picture& picture) {
  std::string_view data = as_text(picture.metadata.exif);
  if (data.starts_with(kExifHeader)) {
    data.remove_prefix(kExifHeader.size());
  }
  if (data.empty()) {
    return std::nullopt;
  }
  DecodedExif exif;
  exif.order = Exiv2::ExifParser::decode(exif.data, exiv2_bytes(data),
                                         static_cast<std::uint32_t>(data.size()));
  return exif;
}

// What a reader believes and a person could have meant: below 1 dpi or
// above 100,000 dpi a resolution is damage, and it is left out rather than
// written (a rational of 0, or one that disagrees with the format's own field).
bool sane_resolution(double per_millimetre) {
  return std::isfinite(per_millimetre) && per_millimetre >= 1 / 25.4 &&
         per_millimetre <= 100'000 / 25.4;
}

// The resolution the EXIF block gives, in pixels per millimetre; WebP and
// HEIF carry theirs only there, and libvips 8.14 does not read it from them.
struct Resolution {
  double x = 0;
  double y = 0;
  bool inches = true;
};

std::optional<Resolution> exif_resolution(const Exiv2::ExifData& exif) {
  const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
  const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
  const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
  if (x == exif.end() || y == exif.end() || x->count() == 0 || y->count() == 0) {
    return std::nullopt;
  }
  Resolution resolution;
  resolution.inches = unit == exif.end() || unit->count() == 0 || whole_number(*unit) != 3;
  const double per_unit = resolution.inches ? 25.4 : 10;
  const auto per_millimetre = [&](const Exiv2::Exifdatum& datum) {
    const Exiv2::Rational value = datum.toRational();
    return value.second == 0 ? 0.0 : static_cast<double>(value.first) / value.second / per_unit;
  };
  resolution.x = per_millimetre(*x);
  resolution.y = per_millimetre(*y);
  if (!sane_resolution(resolution.x) || !sane_resolution(resolution.y)) {
    return std::nullopt;
  }
  return resolution;
}

// Whether an entry's type is one that a TIFF structure (which EXIF is)
// holds: from BYTE (1) to IFD (13). Another (0, a BigTIFF type) makes
// readers stop at the directory that holds it.
bool tiff_type(const Exiv2::Exifdatum& datum) {
  const auto type = static_cast<int>(datum.typeId());
  return type >= Exiv2::unsignedByte && type <= Exiv2::tiffIfd;
}

void set_resolution(Exiv2::ExifData& exif, const OutgoingMetadata& outgoing) {
  exif["Exif.Image.XResolution"] = resolution_rational(outgoing.x_resolution, outgoing.inches);
  exif["Exif.Image.YResolution"] = resolution_rational(outgoing.y_resolution, outgoing.inches);
  exif["Exif.Image.ResolutionUnit"] = static_cast<std::uint16_t>(outgoing.inches ? 2 : 3);
}

std::string encoded_exif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
  Exiv2::Blob encoded;
  Exiv2::ExifParser::encode(encoded, order, exif);
  if (encoded.empty()) {
    return {};
  }
  return std::string(kExifHeader) + std::string(encoded.begin(), encoded.end());
}

// Whether a tag of IFD0 belongs in the Exif sub-IFD (older tools and
// scanners put DateTimeOriginal, FNumber... in IFD0): libvips' JPEG, PNG
// and HEIF savers drop such an entry where it is, so it is moved where
// every reader finds it. Tags that IFD0 may hold as well stay.
std::optional<Exiv2::ExifKey> exif_ifd_key(const Exiv2::Exifdatum& datum) {
  if (datum.groupName() != "Image" || datum.tag() < 0x8000) {
    return std::nullopt;
  }
  Exiv2::ExifKey key(datum.tag(), "Photo");
  if (key.tagName().starts_with("0x")) {
    return std::nullopt;  // not a tag of the Exif sub-IFD
  }
  return key;
}

// The pointers to sub-IFDs: Exiv2 makes them anew for the sub-IFDs written.
bool pointer_entry(const Exiv2::Exifdatum& datum) {
  return datum.typeId() == Exiv2::tiffIfd ||
         (datum.groupName() == "Image" && (datum.tag() == 0x8769 || datum.tag() == 0x8825)) ||
         (datum.groupName() == "Photo" && datum.tag() == 0xa005);
}

std::string upright_exif(DecodedExif decoded, const Picture& picture, OutgoingMetadata& outgoing) {
  Exiv2::ExifData& exif = decoded.data;
  for (auto datum = exif.begin(); datum != exif.end();) {
    datum = tiff_type(*datum) && !storage_entry(*datum) ? std::next(datum) : exif.erase(datum);
  }
  Exiv2::ExifThumb(exif).erase();
  std::vector<Exiv2::Exifdatum> moved;
  for (auto datum = exif.begin(); datum != exif.end();) {
    const std::optional<Exiv2::ExifKey> key = exif_ifd_key(*datum);
    if (key && exif.findKey(*key) == exif.end()) {
      moved.emplace_back(*key, &datum->value());
      datum = exif.erase(datum);
    } else {
      datum = std::next(datum);
    }
  }
  for (const Exiv2::Exifdatum& datum : moved) {
    exif.add(datum);
  }
  exif["Exif.Image.Orientation"] = std::uint16_t{1};
  const auto columns = static_cast<std::uint32_t>(picture.columns);
  const auto rows = static_cast<std::uint32_t>(picture.rows);
  for (const auto& [key, value] :
       {std::pair{"Exif.Photo.PixelXDimension", columns},
        std::pair{"Exif.Photo.PixelYDimension", rows}, std::pair{"Exif.Image.ImageWidth", columns},
        std::pair{"Exif.Image.ImageLength", rows}}) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found != exif.end()) {
      *found = value;
    }
  }
  set_resolution(exif, outgoing);
  std::string encoded = encoded_exif(exif, decoded.order);
  // Exiv2 keeps a block within 64 KB, leaving out its largest entries:
  // the only entries of ours it leaves out.
  Exiv2::ExifData written;
  const std::string_view tiff = std::string_view(encoded).substr(kExifHeader.size());
  Exiv2::ExifParser::decode(written, exiv2_bytes(tiff), static_cast<std::uint32_t>(tiff.size()));
  outgoing.exif_entries_left_out = std::any_of(exif.begin(), exif.end(), [&](const auto& datum) {
    return !pointer_entry(datum) && written.findKey(Exiv2::ExifKey(datum.key())) == written.end();
  });
  return encoded;
}

std::string upright_xmp(const Picture& picture, const OutgoingMetadata& outgoing) {
  std::string packet(as_text(picture.metadata.xmp));
  if (packet.empty()) {
    return {};
  }
  Exiv2::XmpData xmp;
  if (Exiv2::XmpParser::decode(xmp, packet) != 0) {
    return {};
  }
  bool changed = false;
  const std::string columns = std::to_string(picture.columns);
  const std::string rows = std::to_string(picture.rows);
  for (const auto& [key, value] :
       {std::pair{"Xmp.tiff.Orientation", std::string("1")},
        std::pair{"Xmp.exif.PixelXDimension", columns}, std::pair{"Xmp.exif.PixelYDimension", rows},
        std::pair{"Xmp.tiff.ImageWidth", columns}, std::pair{"Xmp.tiff.ImageLength", rows}}) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found != xmp.end() && found->toString() != value) {
      found->setValue(value);
      changed = true;
    }
  }
  changed =
      set_xmp_resolution(xmp, {outgoing.x_resolution, outgoing.y_resolution, outgoing.inches}) ||
      changed;
  if (!changed) {
    return packet;
  }
  std::string encoded;
  return Exiv2::XmpParser::encode(encoded, xmp) == 0 ? encoded : std::string();
}

// The IPTC datasets, decoded, from a JPEG's Photoshop resources or a TIFF's
// IPTC tag (libvips keeps either as it found it); none when they cannot be
// read.
std::shared_ptr<const Exiv2::IptcData> iptc_records(const Picture& picture) {
  const std::optional<std::string_view> datasets = iptc_datasets(as_text(picture.metadata.iptc));
  if (!datasets) {
    return nullptr;
  }
  const std::string_view data = *datasets;
  auto iptc = std::make_shared<Exiv2::IptcData>();
  if (data.empty() ||
      Exiv2::IptcParser::decode(*iptc, exiv2_bytes(data),
                                static_cast<std::uint32_t>(data.size())) != 0 ||
      iptc->empty()) {
    return nullptr;
  }
  return iptc;
}

std::string photoshop_resource(const Exiv2::IptcData& iptc) {
  const Exiv2::DataBuf resource = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
  return std::string(kPhotoshopHeader) + buffer_bytes(resource);
}

// A block that Exiv2 cannot read is left out.
template <typename Make>
std::string or_nothing(Make make) {
  try {
    return make();
  } catch (const std::exception&) {
    return {};
  }
}

void add_blocks(Exiv2::Image& image, const OutgoingMetadata& metadata, MissingBlocks missing) {
  image.readMetadata();
  if (missing.exif) {
    Exiv2::ExifData data;
    if (!metadata.exif.empty()) {
      const std::string_view exif = std::string_view(metadata.exif).substr(kExifHeader.size());
      Exiv2::ExifParser::decode(data, exiv2_bytes(exif), static_cast<std::uint32_t>(exif.size()));
    }
    image.setExifData(data);
  }
  if (missing.iptc && metadata.iptc_records) {
    image.setIptcData(*metadata.iptc_records);
  }
  image.writeMetadata();
}

}  // namespace

OutgoingMetadata outgoing_metadata(const Picture& picture, bool blocks) {
  start_exiv2();
  const Picture::Metadata& in = picture.metadata;
  std::optional<DecodedExif> exif;
  try {
    exif = decoded_exif(picture);
  } catch (const std::exception&) {
    exif.reset();  // left out, and its resolution with it
  }
  OutgoingMetadata out;
  // The format's own field first (libvips has read EXIF's into it where the
  // format has none of its own and libvips reads it), then the EXIF's.
  const std::optional<Resolution> from_exif =
      exif ? exif_resolution(exif->data) : std::optional<Resolution>();
  if (sane_resolution(in.x_resolution) && sane_resolution(in.y_resolution)) {
    out.x_resolution = in.x_resolution;
    out.y_resolution = in.y_resolution;
    out.inches = in.resolution_unit != "cm";
    out.resolution_given = true;
  } else if (from_exif) {
    out.x_resolution = from_exif->x;
    out.y_resolution = from_exif->y;
    out.inches = from_exif->inches;
    out.resolution_given = true;
  } else {
    out.x_resolution = kDefaultResolution;
    out.y_resolution = kDefaultResolution;
  }
  if (!blocks) {
    return out;
  }
  out.srgb_profile = in.had_profile;
  if (exif) {
    out.exif = or_nothing([&] { return upright_exif(*exif, picture, out); });
  }
  out.xmp = or_nothing([&] { return upright_xmp(picture, out); });
  try {
    out.iptc_records = iptc_records(picture);
    if (out.iptc_records) {
      out.iptc = photoshop_resource(*out.iptc_records);
    }
  } catch (const std::exception&) {
    out.iptc_records.reset();
    out.iptc.clear();
  }
  return out;
}

std::string resolution_exif(const OutgoingMetadata& metadata) {
  start_exiv2();
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = std::uint16_t{1};
  set_resolution(exif, metadata);
  return encoded_exif(exif, Exiv2::littleEndian);
}

void rating_in_xmp(OutgoingMetadata& metadata) {
  if (metadata.exif.empty()) {
    return;
  }
  start_exiv2();
  try {
    const std::string_view tiff = std::string_view(metadata.exif).substr(kExifHeader.size());
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, exiv2_bytes(tiff), static_cast<std::uint32_t>(tiff.size()));
    Exiv2::XmpData xmp;
    if (!metadata.xmp.empty() && Exiv2::XmpParser::decode(xmp, metadata.xmp) != 0) {
      return;  // not one that Exiv2 reads: kept as it is
    }
    bool changed = false;
    for (const auto& [from, to] :
         {std::pair{"Exif.Image.Rating", "Xmp.xmp.Rating"},
          std::pair{"Exif.Image.RatingPercent", "Xmp.MicrosoftPhoto.Rating"}}) {
      const auto rating = exif.findKey(Exiv2::ExifKey(from));
      if (rating != exif.end() && rating->count() != 0 &&
          xmp.findKey(Exiv2::XmpKey(to)) == xmp.end()) {
        xmp[to] = std::to_string(whole_number(*rating));
        changed = true;
      }
    }
    std::string encoded;
    if (changed && Exiv2::XmpParser::encode(encoded, xmp) == 0) {
      metadata.xmp = encoded;
    }
  } catch (const std::exception&) {
    // The EXIF block was Exiv2's own: nothing of it is left out here.
  }
}

VImage with_metadata(const VImage& image, const OutgoingMetadata& metadata, MissingBlocks missing) {
  VImage out = image.copy(
      VImage::option()->set("xres", metadata.x_resolution)->set("yres", metadata.y_resolution));
  out.set(VIPS_META_RESOLUTION_UNIT, metadata.inches ? "in" : "cm");
  out.set(VIPS_META_ORIENTATION, 1);
  const auto attach = [&](const char* name, const std::string& block) {
    if (!block.empty()) {
      vips_image_set_blob_copy(out.get_image(), name, block.data(), block.size());
    }
  };
  if (!missing.exif) {
    attach(VIPS_META_EXIF_NAME, metadata.exif);
  }
  attach(VIPS_META_XMP_NAME, metadata.xmp);
  if (!missing.iptc) {
    attach(VIPS_META_IPTC_NAME, metadata.iptc);
  }
  if (metadata.srgb_profile) {
    VipsBlob* profile = nullptr;
    if (vips_profile_load("srgb", &profile, nullptr) != 0) {
      throw PictureError("libvips has no sRGB profile (" + vips_complaint() + ")");
    }
    std::size_t size = 0;
    const void* data = vips_blob_get(profile, &size);
    vips_image_set_blob_copy(out.get_image(), VIPS_META_ICC_NAME, data, size);
    vips_area_unref(VIPS_AREA(profile));
  }
  return out;
}

void add_blocks(const std::string& path, const OutgoingMetadata& metadata, MissingBlocks missing) {
  start_exiv2();
  try {
    const auto image = open_image(path);
    add_blocks(*image, metadata, missing);
  } catch (const std::exception& failure) {
    throw PictureError(std::string("cannot add the photo's metadata: ") + failure.what());
  }
}

std::string add_blocks(const void* file, std::size_t size, const OutgoingMetadata& metadata,
                       MissingBlocks missing) {
  start_exiv2();
  try {
    const auto image = open_image(file, size);
    add_blocks(*image, metadata, missing);
    return all_bytes(image->io());
  } catch (const std::exception& failure) {
    throw PictureError(std::string("cannot add the photo's metadata: ") + failure.what());
  }
}

}  // namespace brelmo::sim
