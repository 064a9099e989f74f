#include "pngimage.h"

#include <zlib.h>

#include <string_view>

namespace velmora::server {

namespace {

void AppendBigEndian32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

// A chunk is its length, type, data and the CRC of type and data.
void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
    AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out += type;
    out += data;
    const auto* crcStart = reinterpret_cast<const Bytef*>(out.data() + typeAt);
    const auto crc = crc32(crc32(0L, Z_NULL, 0), crcStart, static_cast<uInt>(out.size() - typeAt));
    AppendBigEndian32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string EncodePng(const Image& image) {
    // Every row starts with its filter type; "Sub" (1) stores each byte as the difference from
    // the same byte of the pixel to its left, which turns the flat areas of a drawn picture
    // into runs of zeros.
    const auto pixelBytes = static_cast<std::size_t>(image.channels);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * pixelBytes;
    std::string raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.Pixel(0, y);
        raw += '\1';
        for (std::size_t i = 0; i < rowBytes; ++i) {
            raw += static_cast<char>(i < pixelBytes ? row[i] : static_cast<std::uint8_t>(row[i] - row[i - pixelBytes]));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK) {
        return {};
    }
    packed.resize(packedSize);

    std::string header;
    AppendBigEndian32(header, static_cast<std::uint32_t>(image.width));
    AppendBigEndian32(header, static_cast<std::uint32_t>(image.height));
    // Depth 8, truecolour (2) or truecolour with alpha (6), deflate, adaptive filters, no interlace.
    header += '\x08';
    header += image.channels == 4 ? '\x06' : '\x02';
    header.append("\x00\x00\x00", 3);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return png;
}

}  // namespace velmora::server
