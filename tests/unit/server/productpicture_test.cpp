#include "productpicture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::server {
namespace {

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    }
    return value;
}

// A small PNG reader for what the service writes: checks every chunk's CRC, inflates the
// image data and undoes the row filters, so the test sees the pixels a browser would.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    std::array<int, 3> At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Decoded DecodePng(const std::string& png) {
    Decoded image;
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
            EXPECT_EQ(data.substr(8), std::string("\x08\x02\x00\x00\x00", 5));
        } else if (type == "IDAT") {
            packed += data;
        }
        at += 12 + length;
    }
    const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
    std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(image.height));
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()), packed.size()), Z_OK);
    EXPECT_EQ(rawSize, raw.size());
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = &raw[y * (stride + 1)];
        EXPECT_EQ(row[0], 1) << "row filter";
        for (std::size_t i = 0; i < stride; ++i) {
            const std::uint8_t left = i < 3 ? 0 : image.rgb[image.rgb.size() - 3];
            image.rgb.push_back(static_cast<std::uint8_t>(row[1 + i] + left));
        }
    }
    return image;
}

TEST(ProductPictureTest, IsAWellFormedPngOfTheAskedSize) {
    for (const int size : {78, 220}) {
        const Decoded image = DecodePng(ProductPicturePng(520000355701, size));
        EXPECT_EQ(image.width, size);
        EXPECT_EQ(image.height, size);
        ASSERT_EQ(image.rgb.size(), static_cast<std::size_t>(size) * size * 3);
    }
}

TEST(ProductPictureTest, DrawsAShapeOnALightGroundAndVariesByItem) {
    int withShape = 0;
    std::vector<std::array<int, 3>> grounds;
    for (std::int64_t item = 1001; item < 1011; ++item) {
        const std::string png = ProductPicturePng(item, 78);
        EXPECT_EQ(png, ProductPicturePng(item, 78)) << "same item, same picture";
        const Decoded image = DecodePng(png);
        const auto corner = image.At(1, 1);
        grounds.push_back(corner);
        // The ground is a pale tint; every shape covers the middle of the picture in a
        // clearly darker colour.
        EXPECT_GT(corner[0] + corner[1] + corner[2], 3 * 200) << item;
        const auto middle = image.At(39, 50);
        if (middle[0] + middle[1] + middle[2] < 3 * 180) ++withShape;
    }
    EXPECT_EQ(withShape, 10);
    std::sort(grounds.begin(), grounds.end());
    EXPECT_GT(std::unique(grounds.begin(), grounds.end()) - grounds.begin(), 5) << "items get their own tints";
}

}  // namespace
}  // namespace velmora::server
