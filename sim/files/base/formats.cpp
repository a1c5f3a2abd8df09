#include "sim/files/base/formats.hpp"

#include <algorithm>
#include <iterator>

#include "sim/files/base/vips_support.hpp"

namespace brelmo::sim {

namespace {

// libvips 8.14 writes XMP into every format that holds metadata, but no
// EXIF into TIFF, and into WebP an EXIF chunk with a JPEG's header (one it
// makes up even when told to strip); its IPTC tag in TIFF is padded so that
// readers stumble. PNG has no standard place for IPTC: Exiv2 would put it
// in a text chunk, and turn the standard EXIF chunk into another.
// A format's own row comes before that of its saver.
constexpr FormatTraits kFormats[] = {
    {.saver = "VipsForeignSaveJpeg",
     .widest = 65535,
     .block_segment = 65533,
     .format = Format::jpeg,
     .exif_by_exiv2 = true},
    {.saver = "VipsForeignSavePng", .format = Format::png, .exif_chunk_after = true},
    {.saver = "VipsForeignSaveWebp",
     .widest = 16383,
     .format = Format::webp,
     .exif_by_exiv2 = true,
     .resolution_in_exif = true,
     .saver_makes_up_exif = true},
    {.saver = "VipsForeignSaveTiff",
     .format = Format::tiff,
     .exif_by_exiv2 = true,
     .iptc_by_exiv2 = true},
    {.saver = "VipsForeignSaveCgif", .widest = 65535, .format = Format::gif},
    {.saver = "VipsForeignSaveHeif",
     .only_suffix = ".avif",
     .format = Format::avif,
     .resolution_in_exif = true,
     .rating_in_xmp = true},
    {.saver = "VipsForeignSaveHeif",
     .format = Format::heif,
     .resolution_in_exif = true,
     .rating_in_xmp = true},
    {.saver = "VipsForeignSaveJxl", .format = Format::jxl},
};

void add_unique(std::string& list, const std::string& item) {
  if ((" " + list + ",").find(" " + item + ",") == std::string::npos) {
    list += (list.empty() ? "" : ", ") + item;
  }
}

}  // namespace

std::string readable_suffixes() {
  start_vips();
  std::string list;
  vips_foreign_map(
      "VipsForeignLoad",
      [](void* loader_class, void* into, void*) -> void* {
        auto* loader = static_cast<VipsForeignClass*>(loader_class);
        if (loader->suffs != nullptr && !blocked(G_OBJECT_CLASS_NAME(loader))) {
          for (const char** suffix = loader->suffs; *suffix != nullptr; ++suffix) {
            add_unique(*static_cast<std::string*>(into), *suffix);
          }
        }
        return nullptr;
      },
      &list, nullptr);
  return list;
}

const FormatTraits* written_format(std::string_view saver, std::string_view suffix) {
  const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const auto& row) {
    return saver.starts_with(row.saver) && (row.only_suffix.empty() || row.only_suffix == suffix);
  });
  return found == std::end(kFormats) ? nullptr : found;
}

const FormatTraits& traits(Format format) {
  return *std::find_if(std::begin(kFormats), std::end(kFormats),
                       [&](const auto& row) { return row.format == format; });
}

std::string writable_suffixes() {
  start_vips();
  std::string list;
  for (const FormatTraits& row : kFormats) {
    const GType type = g_type_from_name((std::string(row.saver) + "File").c_str());
    if (type == 0) {
      continue;  // not in this build of libvips
    }
    const auto* saver = static_cast<VipsForeignClass*>(g_type_class_ref(type));
    for (const char** suffix = saver->suffs; suffix != nullptr && *suffix != nullptr; ++suffix) {
      add_unique(list, *suffix);
    }
    g_type_class_unref(const_cast<VipsForeignClass*>(saver));
  }
  return list;
}

}  // namespace brelmo::sim
