#include "sim/files/metadata/png_raw_profiles.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "sim/files/container/png_chunks.hpp"

namespace brelmo::sim {

namespace {

constexpr std::string_view kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);

// A zlib stream inflated whole, up to `most` bytes; none when it is
// damaged (its checksum too), cut short or larger (and then `larger`).
std::optional<std::string> inflated(Bytes stream, std::uint64_t most, bool& larger) {
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) {
    return std::nullopt;
  }
  zlib.next_in = const_cast<Bytef*>(stream.data());
  zlib.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), UINT32_MAX));
  std::string out;
  std::array<char, 1 << 14> window{};
  int status = Z_OK;
  while (status == Z_OK && out.size() <= most) {
    zlib.next_out = reinterpret_cast<Bytef*>(window.data());
    zlib.avail_out = window.size();
    status = inflate(&zlib, Z_NO_FLUSH);
    out.append(window.data(), window.size() - zlib.avail_out);
  }
  inflateEnd(&zlib);
  larger = out.size() > most;
  if (status != Z_STREAM_END || larger) {
    return std::nullopt;
  }
  return out;
}

// Past the 0 that ends a field starting at `at`, or the end.
std::size_t after_field(std::string_view data, std::size_t at) {
  const std::size_t end = at < data.size() ? data.find('\0', at) : std::string_view::npos;
  return end == std::string_view::npos ? data.size() : end + 1;
}

// A text chunk's keyword and its text, inflated; none when the text is
// damaged or larger than `most` (and then `larger`).
struct TextChunk {
  std::string_view keyword;
  std::optional<std::string> text;
  bool larger = false;
};

TextChunk text_chunk(std::string_view type, std::string_view data, std::uint64_t most) {
  const std::size_t keyword_end = after_field(data, 0);
  TextChunk chunk{data.substr(0, keyword_end == 0 ? 0 : keyword_end - 1), std::nullopt, false};
  const auto stored = [&](std::size_t at, bool compressed) -> std::optional<std::string> {
    if (at > data.size()) {
      return std::nullopt;
    }
    const std::string_view rest = data.substr(at);
    if (!compressed) {
      chunk.larger = rest.size() > most;
      return chunk.larger ? std::nullopt : std::optional<std::string>(rest);
    }
    return inflated(as_bytes(rest), most, chunk.larger);
  };
  if (type == "tEXt") {
    chunk.text = stored(keyword_end, false);
  } else if (type == "zTXt") {  // keyword, method, text
    chunk.text = stored(keyword_end + 1, true);
  } else if (type == "iTXt" && keyword_end + 2 <= data.size()) {
    // keyword, compressed, method, language, translated keyword, text
    const bool compressed = data[keyword_end] != 0;
    chunk.text = stored(after_field(data, after_field(data, keyword_end + 2)), compressed);
  }
  return chunk;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

void keep(std::vector<std::uint8_t>& block, std::string_view bytes) {
  if (block.empty()) {
    block.assign(bytes.begin(), bytes.end());
  }
}

// A decoded profile handed to the block it is: an EXIF profile with or
// without its "Exif\0\0" header, an APP1 one holding EXIF or XMP.
void take_profile(std::string_view type, std::string_view profile, FoundBlocks& found) {
  if (type == "exif" || (type == "app1" && profile.starts_with(kExifHeader))) {
    if (profile.starts_with(kExifHeader)) {
      keep(found.exif, profile);
    } else {
      keep(found.exif, std::string(kExifHeader) + std::string(profile));
    }
  } else if (type == "app1" && profile.starts_with(kXmpHeader)) {
    keep(found.xmp, profile.substr(kXmpHeader.size()));
  } else if (type == "xmp") {
    keep(found.xmp, profile);
  } else if (type == "iptc") {
    keep(found.iptc, profile);
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> raw_profile(std::string_view text) {
  // "\n" type "\n" spaces length "\n" hex digits over lines
  std::size_t at = text.find_first_not_of('\n');
  at = at == std::string_view::npos ? at : text.find('\n', at);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  at = text.find_first_not_of(' ', at + 1);
  std::uint64_t length = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12; ++at, ++digits) {
    length = length * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  // Two hex digits a byte: a length the text cannot hold is damage.
  if (digits == 0 || at >= text.size() || text[at] != '\n' || length > text.size() / 2) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> block;
  block.reserve(static_cast<std::size_t>(length));
  int high = -1;
  for (++at; at < text.size() && block.size() < length; ++at) {
    const int digit = hex_digit(text[at]);
    if (digit < 0) {
      if (text[at] == '\n' || text[at] == ' ' || text[at] == '\r') {
        continue;
      }
      return std::nullopt;
    }
    if (high < 0) {
      high = digit;
    } else {
      block.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (block.size() < length) {
    return std::nullopt;
  }
  return block;
}

FoundBlocks png_blocks(Bytes file, const MetadataBounds& bounds) {
  FoundBlocks found;
  PngChunks chunks(file);
  // A chunk cut short is left to the loader, which refuses it.
  for (std::optional<PngChunk> chunk = chunks.next(); chunk && chunk->whole();
       chunk = chunks.next()) {
    const std::string_view data = as_text(chunk->data);
    if (chunk->type == "eXIf" && data.size() <= bounds.bytes(BlockKind::exif)) {
      // A larger one: the container's walk said so.
      keep(found.exif, std::string(kExifHeader) + std::string(data));
    } else if (chunk->type == "tEXt" || chunk->type == "zTXt" || chunk->type == "iTXt") {
      constexpr std::string_view kRaw = "Raw profile type ";
      const TextChunk text = text_chunk(chunk->type, data, bounds.bytes(BlockKind::text));
      std::string kind(text.keyword.starts_with(kRaw) ? text.keyword.substr(kRaw.size()) : "");
      std::transform(kind.begin(), kind.end(), kind.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (kind == "exif" || kind == "app1" || kind == "iptc" || kind == "xmp") {
        const std::optional<std::vector<std::uint8_t>> profile =
            text.text ? raw_profile(*text.text) : std::nullopt;
        if (profile) {
          take_profile(kind, as_text(*profile), found);
        } else if (!text.larger) {  // a larger one: the container's walk said so
          found.left_out.push_back("its \"" + std::string(text.keyword) +
                                   "\" chunk is damaged: left out");
        }
      }
    }
  }
  return found;
}

}  // namespace brelmo::sim
