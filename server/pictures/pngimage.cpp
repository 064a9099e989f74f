#include "pictures/pngimage.h"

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

// Deflates with one stream per thread, reset for each picture. Setting up a stream takes
// some 270 KB of fresh memory, and touching it for the first time cost more than packing a
// small picture. The bytes are the same as compress2's at the same level.
class Deflater {
public:
    Deflater() : m_ready(deflateInit(&m_stream, kLevel) == Z_OK) {}
    ~Deflater() {
        if (m_ready) deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // False when zlib fails, which leaves `packed` unspecified.
    bool Pack(const std::string& raw, std::string& packed) {
        if (!m_ready || deflateReset(&m_stream) != Z_OK) return false;
        packed.resize(deflateBound(&m_stream, static_cast<uLong>(raw.size())));
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        m_stream.avail_in = static_cast<uInt>(raw.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        m_stream.avail_out = static_cast<uInt>(packed.size());
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END) return false;
        packed.resize(m_stream.total_out);
        return true;
    }

private:
    static constexpr int kLevel = 6;
    z_stream m_stream{};
    bool m_ready;
};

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
    thread_local Deflater deflater;
    std::string packed;
    if (!deflater.Pack(raw, packed)) {
        return {};
    }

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
