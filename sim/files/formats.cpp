/*
 * Lists the file name suffixes libvips loads and the ones brelmo_sim saves, as comma-separated
 * text, and tells whether a saver class belongs to the written formats. Both lists start libvips
 * first and drop repeated suffixes through add_unique.
 */
#include "sim/files/formats.hpp"

#include <algorithm>
#include <iterator>

#include "sim/files/vips_support.hpp"

namespace brelmo::sim {

namespace {

// These are class name prefixes. picture_saver accepts any name starting with one, and
// writable_suffixes appends "File" to each to find the class that saves to a file.
constexpr std::string_view kPictureSavers[] = {
    "VipsForeignSaveJpeg", "VipsForeignSavePng",  "VipsForeignSaveWebp", "VipsForeignSaveTiff",
    "VipsForeignSaveCgif", "VipsForeignSaveHeif", "VipsForeignSaveJxl"};

void add_unique(std::string& list, const std::string& item) {
  // Wrapping the list in a leading space and a trailing comma matches whole items only: in "
  // .tiff, .png,", the search for " .tif," finds nothing.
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

bool picture_saver(std::string_view saver) {
  return std::any_of(std::begin(kPictureSavers), std::end(kPictureSavers),
                     [&](std::string_view family) { return saver.starts_with(family); });
}

std::string writable_suffixes() {
  start_vips();
  std::string list;
  for (const std::string_view family : kPictureSavers) {
    const GType type = g_type_from_name((std::string(family) + "File").c_str());
    if (type == 0) {
      continue;  // not in this build of libvips
    }
    // The class is referenced only while its suffixes are read, and released after.
    const auto* saver = static_cast<VipsForeignClass*>(g_type_class_ref(type));
    for (const char** suffix = saver->suffs; suffix != nullptr && *suffix != nullptr; ++suffix) {
      add_unique(list, *suffix);
    }
    g_type_class_unref(const_cast<VipsForeignClass*>(saver));
  }
  return list;
}

}  // namespace brelmo::sim
