// How much compressed picture data a file holds, found by walking its
// container (JPEG segments, PNG chunks, GIF blocks, WebP chunks, the
// boxes of HEIF, AVIF and JPEG XL) without decoding anything: what the
// size a header claims is judged against, so that comments, text chunks
// and other padding count for nothing. libjpeg, libpng and libvips tell
// neither the size of the coded data nor the number of scans without
// decoding them, hence this small walk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brelmo::sim {

struct PictureData {
  std::string_view format;  // "JPEG", "PNG", "GIF", ...; empty for a format not walked
  // The coded picture data: JPEG entropy-coded segments, PNG IDAT chunks,
  // the first GIF frame's LZW data (the frame that is read), WebP's picture
  // chunks, the data boxes of HEIF, AVIF and JPEG XL; for a format not
  // walked (TIFF), the whole file.
  std::uint64_t bytes = 0;
  // The most pixels that data can fill in the best case (a flat picture):
  // 0 when no bound is known.
  std::uint64_t most_pixels = 0;
  int scans = 0;  // JPEG: the scans before the end of the picture
  // PNG: a chunk that claims more bytes than the rest of the file holds,
  // said for a person ("its iTXt chunk claims ... bytes, ... are left");
  // empty when none does. libpng allocates what a chunk claims before
  // reading it, up to 2 GB.
  std::string overrun = {};
};

// The format is told from the file's first bytes.
PictureData picture_data(std::span<const std::uint8_t> file);

}  // namespace brelmo::sim
