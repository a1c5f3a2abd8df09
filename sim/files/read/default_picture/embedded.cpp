#include "sim/files/read/default_picture/embedded.hpp"

// The file's bytes, placed in the object by the assembler.
asm(R"(
  .section .rodata
  .balign 16
brelmo_default_picture_begin:
  .incbin ")" BRELMO_DEFAULT_PICTURE R"("
brelmo_default_picture_end:
  .previous
)");

extern "C" const std::uint8_t brelmo_default_picture_begin[];
extern "C" const std::uint8_t brelmo_default_picture_end[];

namespace brelmo::sim {

std::span<const std::uint8_t> default_picture_file() {
  return {brelmo_default_picture_begin, brelmo_default_picture_end};
}

}  // namespace brelmo::sim
