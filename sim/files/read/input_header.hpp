// An opened input's header, read by libvips from the input's bytes: what
// the reader decodes and what the batch weighs. Nothing is decoded yet.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vips/vips8>

#include "sim/files/read/input.hpp"

namespace brelmo::sim {

// The loader of a file whose first bytes (or all) are `bytes`, which `name`
// names: a PictureError when none reads it or when it is one brelmo_sim
// does not use (those libvips marks as unsafe for untrusted files).
void check_loader(std::span<const std::uint8_t> bytes, const std::string& name);

// The picture's header (check_loader first), from the bytes in memory,
// read sequentially and refusing truncated data. Throws vips::VError.
vips::VImage input_header(const Input& input);

}  // namespace brelmo::sim
