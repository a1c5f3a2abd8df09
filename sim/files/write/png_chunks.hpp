// libpng 1.6.39 (Debian 12's) writes a PNG's eXIf chunk twice: before the
// picture data, as the standard asks, and again after it, which readers
// warn about. The second is taken out here, in place; nothing is rewritten
// but the chunks after it (the end chunk).
#pragma once

#include <filesystem>
#include <string>

namespace brelmo::sim {

// A PNG file held in memory.
void drop_late_exif(std::string& file);

// A PNG file on disk.
void drop_late_exif(const std::filesystem::path& file);

}  // namespace brelmo::sim
