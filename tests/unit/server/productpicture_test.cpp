#include "productpicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pngdecode.h"

namespace velmora::server {
namespace {

using testing::DecodedPng;
using testing::DecodePng;

TEST(ProductPictureTest, IsAWellFormedPngOfTheAskedSize) {
    for (const int size : {78, 220}) {
        const DecodedPng image = DecodePng(ProductPicturePng(520000355701, size));
        EXPECT_EQ(image.width, size);
        EXPECT_EQ(image.height, size);
        EXPECT_EQ(image.channels, 3) << "drawn on an opaque ground of its own";
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(size) * size * 3);
    }
}

TEST(ProductPictureTest, DrawsAShapeOnALightGroundAndVariesByItem) {
    int withShape = 0;
    std::vector<std::array<int, 4>> grounds;  // red, green, blue and alpha
    for (std::int64_t item = 1001; item < 1011; ++item) {
        const std::string png = ProductPicturePng(item, 78);
        EXPECT_EQ(png, ProductPicturePng(item, 78)) << "same item, same picture";
        const DecodedPng image = DecodePng(png);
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
