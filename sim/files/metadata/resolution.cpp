/*
 * Reads a PNG's pHYs chunk into pixels per millimetre, writes a per-millimetre resolution as a
 * TIFF or EXIF rational in inches or centimetres, and makes an XMP packet's three tiff resolution
 * properties match a given resolution. set_xmp_resolution builds its property text through
 * resolution_rational, so the XMP says the same rational the EXIF block would.
 */
#include "sim/files/metadata/resolution.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "sim/files/container/png_chunks.hpp"

namespace brelmo::sim {

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kMillimetresPerCentimetre = 10;
// pHYs counts pixels a metre.
constexpr double kMillimetresPerMetre = 1000;
// Both axes at exactly this value are taken as libvips' own default, not a resolution the file
// gave.
constexpr std::uint32_t kNoResolution = 1000;  // libvips' 1 pixel a millimetre

// Values within 0.005 of an integer count as whole.
bool whole(double value) { return std::abs(value - std::round(value)) < 0.005; }

std::string rational_text(const Exiv2::URational& value) {
  return std::to_string(value.first) + "/" + std::to_string(value.second);
}

}  // namespace

std::optional<FileResolution> png_resolution(std::span<const std::uint8_t> file) {
  PngChunks chunks(file);
  for (std::optional<PngChunk> chunk = chunks.next(); chunk && chunk->whole();
       chunk = chunks.next()) {
    if (chunk->type == "IDAT") {
      break;  // pHYs comes before the picture data
    }
    if (chunk->type == "pHYs" && chunk->length == 9) {
      const std::uint32_t x = *big_endian_32(chunk->data, 0);
      const std::uint32_t y = *big_endian_32(chunk->data, 4);
      // A unit byte of 1 means metres; any other byte gives an aspect ratio only.
      if (chunk->data[8] != 1 || (x == kNoResolution && y == kNoResolution)) {
        return std::nullopt;  // no unit: an aspect ratio alone
      }
      FileResolution resolution{x / kMillimetresPerMetre, y / kMillimetresPerMetre, true};
      resolution.inches =
          whole(resolution.x * kMillimetresPerInch) && whole(resolution.y * kMillimetresPerInch);
      // For example, 11,811 a metre is 11.811 per millimetre, or 299.9994 dpi; that is whole, so
      // it becomes exactly 300 / 25.4 per millimetre.
      if (resolution.inches) {  // whole metres hold no whole inches: 300 dpi is 11,811 a metre
        resolution.x = std::round(resolution.x * kMillimetresPerInch) / kMillimetresPerInch;
        resolution.y = std::round(resolution.y * kMillimetresPerInch) / kMillimetresPerInch;
      }
      return resolution;
    }
  }
  return std::nullopt;
}

Exiv2::URational resolution_rational(double per_millimetre, bool inches) {
  const double value = per_millimetre * (inches ? kMillimetresPerInch : kMillimetresPerCentimetre);
  // For example, 11.811 per millimetre in centimetres is 118.11, not whole, so it becomes
  // 11811/100; at exactly 300 dpi it becomes 300/1.
  return whole(value) ? Exiv2::URational(static_cast<std::uint32_t>(std::lround(value)), 1)
                      : Exiv2::URational(static_cast<std::uint32_t>(std::lround(value * 100)), 100);
}

bool set_xmp_resolution(Exiv2::XmpData& xmp, const FileResolution& resolution) {
  const std::pair<const char*, std::string> fields[] = {
      {"Xmp.tiff.XResolution", rational_text(resolution_rational(resolution.x, resolution.inches))},
      {"Xmp.tiff.YResolution", rational_text(resolution_rational(resolution.y, resolution.inches))},
      {"Xmp.tiff.ResolutionUnit", resolution.inches ? "2" : "3"},
  };
  // A packet stating none of the three properties is left as it is, and the call returns false.
  const bool stated = std::any_of(std::begin(fields), std::end(fields), [&](const auto& field) {
    return xmp.findKey(Exiv2::XmpKey(field.first)) != xmp.end();
  });
  if (!stated) {
    return false;
  }
  bool changed = false;
  for (const auto& [key, value] : fields) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    // Values are compared as text, so only properties that differ are rewritten, and a packet that
    // already agrees reports no change.
    if (found == xmp.end() || found->toString() != value) {
      xmp[key] = value;
      changed = true;
    }
  }
  return changed;
}

}  // namespace brelmo::sim
