#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::server::testing {

inline std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    }
    return value;
}

// A small PNG reader for what the service writes (8-bit RGB or RGBA, "Sub" row filters):
// checks every chunk's CRC, inflates the image data and undoes the row filters, so a test
// sees the pixels a browser would.
struct DecodedPng {
    int width = 0;
    int height = 0;
    int channels = 0;  // 3 for colour type 2 (RGB), 4 for colour type 6 (RGBA)
    std::vector<std::uint8_t> pixels;

    // Red, green, blue and alpha; alpha is 255 in a picture without it.
    std::array<int, 4> At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * static_cast<std::size_t>(channels);
        return {pixels.at(i), pixels.at(i + 1), pixels.at(i + 2), channels == 4 ? pixels.at(i + 3) : 255};
    }
};

inline DecodedPng DecodePng(const std::string& png) {
    DecodedPng image;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string packed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = BigEndian32(png, at);
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        const auto crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        EXPECT_EQ(BigEndian32(png, at + 8 + length), crc) << type;
        if (type == "IHDR") {
            image.width = static_cast<int>(BigEndian32(data, 0));
            image.height = static_cast<int>(BigEndian32(data, 4));
            const std::string rest = data.substr(8);
            EXPECT_TRUE(rest == std::string("\x08\x02\x00\x00\x00", 5) ||
                        rest == std::string("\x08\x06\x00\x00\x00", 5))
                << "depth 8, RGB or RGBA, no interlace";
            image.channels = rest[1] == '\x06' ? 4 : 3;
        } else if (type == "IDAT") {
            packed += data;
        }
        at += 12 + length;
    }
    const auto pixelBytes = static_cast<std::size_t>(image.channels);
    const std::size_t stride = static_cast<std::size_t>(image.width) * pixelBytes;
    std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(image.height));
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()), packed.size()), Z_OK);
    EXPECT_EQ(rawSize, raw.size());
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        const std::uint8_t* row = &raw[y * (stride + 1)];
        EXPECT_EQ(row[0], 1) << "row filter";
        for (std::size_t i = 0; i < stride; ++i) {
            const std::uint8_t left = i < pixelBytes ? 0 : image.pixels[image.pixels.size() - pixelBytes];
            image.pixels.push_back(static_cast<std::uint8_t>(row[1 + i] + left));
        }
    }
    return image;
}

}  // namespace velmora::server::testing
