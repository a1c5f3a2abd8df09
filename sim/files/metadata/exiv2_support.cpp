#include "sim/files/metadata/exiv2_support.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "sim/files/metadata/block_kind.hpp"

namespace brelmo::sim {

// Taken over from the std::auto_ptr, once.
std::unique_ptr<Exiv2::Image> open_image(const std::string& path) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(path).release());
#pragma GCC diagnostic pop
}

std::unique_ptr<Exiv2::Image> open_image(const void* file, std::size_t size) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return std::unique_ptr<Exiv2::Image>(
      Exiv2::ImageFactory::open(static_cast<const Exiv2::byte*>(file), static_cast<long>(size))
          .release());
#pragma GCC diagnostic pop
}

std::string buffer_bytes(const Exiv2::DataBuf& buffer) {
  return {reinterpret_cast<const char*>(buffer.pData_), static_cast<std::size_t>(buffer.size_)};
}

std::string all_bytes(Exiv2::BasicIo& io) {
  io.seek(0, Exiv2::BasicIo::beg);
  return buffer_bytes(io.read(static_cast<long>(io.size())));
}

std::int64_t whole_number(const Exiv2::Exifdatum& datum) { return datum.toLong(); }

std::optional<std::string_view> iptc_resource(std::string_view resources) {
  const Exiv2::byte* record = nullptr;
  std::uint32_t header = 0;
  std::uint32_t size = 0;
  if (Exiv2::Photoshop::locateIptcIrb(reinterpret_cast<const Exiv2::byte*>(resources.data()),
                                      static_cast<long>(resources.size()), &record, &header,
                                      &size) != 0) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(record) + header, size);
}

void start_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Its complaints about a file are not for the person toning it.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // The XMP toolkit's namespace registry is shared by the threads.
    static std::mutex registry;
    Exiv2::XmpParser::initialize(
        [](void* mutex, bool lock) {
          if (lock) {
            static_cast<std::mutex*>(mutex)->lock();
          } else {
            static_cast<std::mutex*>(mutex)->unlock();
          }
        },
        &registry);
  });
}

// The tags of a first directory (a TIFF's, or an EXIF block's IFD0) that say
// how the input stored its pixels, not what the photo is: the output stores
// its own, and libvips writes them where the format needs them. The
// blocks libvips and Exiv2 carry on their own (XMP, IPTC, Photoshop
// resources, the colour profile) are here too; the colour tags go because
// the pixels were converted to sRGB.
bool storage_tag(std::uint16_t tag) {
  constexpr std::uint16_t kStorage[] = {0x00fe /* NewSubfileType */,
                                        0x00ff /* SubfileType */,
                                        0x0100 /* ImageWidth */,
                                        0x0101 /* ImageLength */,
                                        0x0102 /* BitsPerSample */,
                                        0x0103 /* Compression */,
                                        0x0106 /* Photometric */,
                                        0x0107 /* Thresholding */,
                                        0x0108 /* CellWidth */,
                                        0x0109 /* CellLength */,
                                        0x010a /* FillOrder */,
                                        0x0111 /* StripOffsets */,
                                        0x0115 /* SamplesPerPixel */,
                                        0x0116 /* RowsPerStrip */,
                                        0x0117 /* StripByteCounts */,
                                        0x0118 /* MinSampleValue */,
                                        0x0119 /* MaxSampleValue */,
                                        0x011c /* PlanarConfiguration */,
                                        0x0124 /* T4Options */,
                                        0x0125 /* T6Options */,
                                        0x0129 /* PageNumber */,
                                        0x012d /* TransferFunction */,
                                        0x013d /* Predictor */,
                                        0x013e /* WhitePoint */,
                                        0x013f /* PrimaryChromaticities */,
                                        0x0140 /* ColorMap */,
                                        0x0142 /* TileWidth */,
                                        0x0143 /* TileLength */,
                                        0x0144 /* TileOffsets */,
                                        0x0145 /* TileByteCounts */,
                                        0x014a /* SubIFDs */,
                                        0x014c /* InkSet */,
                                        0x0152 /* ExtraSamples */,
                                        0x0153 /* SampleFormat */,
                                        0x0154 /* SMinSampleValue */,
                                        0x0155 /* SMaxSampleValue */,
                                        0x015b /* JPEGTables */,
                                        0x0200 /* JPEGProc */,
                                        0x0201 /* JPEGInterchangeFormat */,
                                        0x0202 /* JPEGInterchangeFormatLength */,
                                        0x0211 /* YCbCrCoefficients */,
                                        0x0212 /* YCbCrSubSampling */,
                                        0x0213 /* YCbCrPositioning */,
                                        0x0214 /* ReferenceBlackWhite */,
                                        0x02bc /* XMLPacket */,
                                        0x83bb /* IPTCNAA */,
                                        0x8649 /* Photoshop */,
                                        0x8773 /* InterColorProfile */,
                                        0x935c /* ImageSourceData */};
  return std::find(std::begin(kStorage), std::end(kStorage), tag) != std::end(kStorage);
}

bool storage_entry(const Exiv2::Exifdatum& datum) {
  return datum.groupName() == "Image" && storage_tag(datum.tag());
}

std::optional<std::string_view> iptc_datasets(std::string_view block) {
  if (block.starts_with(kPhotoshopHeader)) {
    block.remove_prefix(kPhotoshopHeader.size());
  }
  return block.starts_with("8BIM") ? iptc_resource(block) : block;
}

}  // namespace brelmo::sim
