// The picture formats brelmo_sim reads and writes, as file name suffixes
// for messages.
#pragma once

#include <string>
#include <string_view>

namespace brelmo::sim {

// The suffixes of the loaders in use: ".jpg, .png, ...".
std::string readable_suffixes();

// The suffixes of the formats written.
std::string writable_suffixes();

// Whether the libvips saver class (e.g. "VipsForeignSaveJpegFile") writes
// one of the formats brelmo_sim writes: those a picture viewer opens.
bool picture_saver(std::string_view saver);

}  // namespace brelmo::sim
