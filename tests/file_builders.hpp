// Picture files built by hand: numbers in either byte order, PNG chunks,
// RIFF chunks and ISO boxes, zlib and Brotli streams, raw profiles as older
// tools write them into PNG text, and a picture saved by libvips. The
// product's own walks of these containers are tested apart, against bytes
// written out in full (container_test.cpp), so that a fault shared by a
// builder and a walk cannot hide.
#pragma once

#include <brotli/encode.h>
#include <glib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <vips/vips8>

namespace brelmo::testing {

using Bytes = std::string;  // a file's bytes

inline Bytes saved(const vips::VImage& image, const char* format) {
  void* buffer = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(format, &buffer, &size);
  Bytes bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline Bytes big_endian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
          static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

inline Bytes little_endian(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
          static_cast<char>((value >> 16) & 0xFF), static_cast<char>(value >> 24)};
}

// A PNG chunk with its length and a right checksum.
inline Bytes png_chunk(const Bytes& type, const Bytes& data) {
  const Bytes body = type + data;
  return big_endian(static_cast<std::uint32_t>(data.size())) + body +
         big_endian(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
}

// A RIFF chunk, padded to an even size.
inline Bytes riff_chunk(const Bytes& type, const Bytes& data) {
  return type + little_endian(static_cast<std::uint32_t>(data.size())) + data +
         Bytes(data.size() % 2, '\0');
}

// An ISO box (HEIF, AVIF, the JPEG XL container) with a 32-bit size.
inline Bytes box(const Bytes& type, const Bytes& data) {
  return big_endian(static_cast<std::uint32_t>(data.size() + 8)) + type + data;
}

// A zlib stream at zlib's best compression.
inline Bytes deflated(const Bytes& data) {
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(data.size())));
  uLongf size = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  return {reinterpret_cast<const char*>(packed.data()), size};
}

// `data` compressed with Brotli as a JPEG XL `brob` box holds it, `size`
// bytes of zeros when `data` is empty (streamed: a bomb of any size).
inline Bytes brotli(const Bytes& data, std::uint64_t size = 0) {
  const std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> encoder(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, 5);
  const Bytes zeros(1 << 20, '\0');
  Bytes packed;
  std::uint64_t left = data.empty() ? size : data.size();
  std::array<std::uint8_t, 1 << 16> out{};
  for (bool done = false; !done;) {
    const Bytes& part = data.empty() ? zeros : data;
    std::size_t in_size = static_cast<std::size_t>(std::min<std::uint64_t>(left, part.size()));
    const auto* in = reinterpret_cast<const std::uint8_t*>(part.data());
    const BrotliEncoderOperation operation =
        in_size == left ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    left -= in_size;
    do {
      std::size_t out_size = out.size();
      std::uint8_t* next = out.data();
      BrotliEncoderCompressStream(encoder.get(), operation, &in_size, &in, &out_size, &next,
                                  nullptr);
      packed.append(reinterpret_cast<const char*>(out.data()), out.size() - out_size);
    } while (in_size > 0 || BrotliEncoderHasMoreOutput(encoder.get()) != 0);
    done = operation == BROTLI_OPERATION_FINISH && BrotliEncoderIsFinished(encoder.get()) != 0;
  }
  return packed;
}

// A block as older tools write it into a PNG text chunk: a newline, the
// type, the length in decimal, then hex digits, 72 a line.
inline Bytes raw_profile(const Bytes& type, const Bytes& block,
                         const char* hex = "0123456789abcdef") {
  const std::string length = std::to_string(block.size());
  Bytes text =
      "\n" + type + "\n" + Bytes(8 - std::min<std::size_t>(8, length.size()), ' ') + length;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(block[i]);
    text += (i % 36 == 0 ? "\n" : "") + Bytes{hex[byte >> 4], hex[byte & 15]};
  }
  return text + "\n";
}

}  // namespace brelmo::testing
