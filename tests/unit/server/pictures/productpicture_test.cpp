#include "pictures/productpicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#ifdef VELMORA_HAVE_CATALOGUE
#include "catalogue/categorydata.h"
#endif
#include "pngdecode.h"

namespace velmora::server {
namespace {

using testing::DecodedPng;
using testing::DecodePng;

constexpr std::int64_t kDress = 16;  // 女装/女士精品
constexpr std::int64_t kPhone = 1512;

TEST(ProductPictureTest, IsAWellFormedPngOfTheAskedSize) {
    for (const int size : {78, 220}) {
        const DecodedPng image = DecodePng(ProductPicturePng(kDress, 520000355701, size));
        EXPECT_EQ(image.width, size);
        EXPECT_EQ(image.height, size);
        EXPECT_EQ(image.channels, 3) << "drawn on an opaque ground of its own";
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(size) * size * 3);
    }
}

// What a top-level category's items are drawn as: the shape fits what the category sells.
TEST(ProductPictureTest, DrawsWhatTheTopCategorySells) {
    const struct {
        std::int64_t topCid;
        const char* shape;
    } cases[] = {
        {16, "dress"},
        {50008165, "dress"},  // 女装, 童装
        {30, "shirt"},
        {1512, "phone"},  // 男装, 手机
        {50026316, "cup"},
        {122928002, "cup"},  // 茶, 咖啡
        {50011740, "shoe"},
        {50006843, "shoe"},  // 流行男鞋, 女鞋
        {50012029, "shoe"},
        {50006842, "bag"},  // 运动鞋, 箱包
        {50010788, "lipstick"},
        {1801, "bottle"},  // 彩妆, 护肤
        {50002766, "candy"},
        {50050359, "apple"},  // 零食, 生鲜
        {50016422, "bowl"},
        {14, "camera"},  // 粮油, 相机
        {1101, "laptop"},
        {25, "teddy"},  // 笔记本, 玩具
        {50008141, "wine bottle"},
        {33, "book"},  // 酒, 书
        {424242, "parcel"},
        {0, "parcel"},  // unknown
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProductShapeName(c.topCid), c.shape) << c.topCid;
    }
}

// The ground's colour, taken from a corner.
std::array<int, 4> Ground(const DecodedPng& image) { return image.At(0, 0); }

bool IsGround(const std::array<int, 4>& pixel, const std::array<int, 4>& ground) {
    return std::abs(pixel[0] - ground[0]) + std::abs(pixel[1] - ground[1]) + std::abs(pixel[2] - ground[2]) < 24;
}

// Every shape sits on a pale ground, inside the picture with a margin (nothing is cut off at
// its edge), and fills a fair part of it, at the sizes the pages ask for.
TEST(ProductPictureTest, EveryShapeSitsWhollyInsideOnAPaleGround) {
    std::vector<std::int64_t> tops = {424242};
#ifdef VELMORA_HAVE_CATALOGUE
    for (const catalogue::TopCategoryData& top : catalogue::TopCategories()) tops.push_back(top.cid);
#endif
    for (const std::int64_t top : tops) {
        for (const int size : {78, 220}) {
            const DecodedPng image = DecodePng(ProductPicturePng(top, 520000000000 + top, size));
            const auto ground = Ground(image);
            EXPECT_GT(ground[0] + ground[1] + ground[2], 3 * 200) << top;
            int covered = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const bool isGround = IsGround(image.At(x, y), ground);
                    covered += isGround ? 0 : 1;
                    const bool border = x < size / 50 + 1 || y < size / 50 + 1 || x >= size - size / 50 - 1 ||
                                        y >= size - size / 50 - 1;
                    if (border && !isGround) {
                        ADD_FAILURE() << ProductShapeName(top) << " of " << top << " touches the edge at " << x << ","
                                      << y << " (size " << size << ")";
                        y = size;  // one report per picture
                        break;
                    }
                }
            }
            const double share = static_cast<double>(covered) / (size * size);
            EXPECT_GT(share, 0.10) << ProductShapeName(top) << " of " << top;
            EXPECT_LT(share, 0.75) << ProductShapeName(top) << " of " << top;
        }
    }
}

#ifdef VELMORA_HAVE_CATALOGUE
// Every top category of the demo catalogue has a picture of its own kind; only the ones
// whose goods have no one shape get the parcel.
TEST(ProductPictureTest, EveryDemoCategoryHasAShape) {
    const std::set<std::int64_t> parcels = {2813, 50023724, 50025004};
    for (const catalogue::TopCategoryData& top : catalogue::TopCategories()) {
        EXPECT_EQ(ProductShapeName(top.cid) == "parcel", parcels.contains(top.cid)) << top.cid << " " << top.name;
    }
}
#endif

TEST(ProductPictureTest, SameItemSamePictureAndItemsGetTheirOwnTints) {
    std::set<std::array<int, 4>> grounds;
    for (std::int64_t item = 1001; item < 1011; ++item) {
        const std::string png = ProductPicturePng(kPhone, item, 78);
        EXPECT_EQ(png, ProductPicturePng(kPhone, item, 78)) << "same item, same picture";
        grounds.insert(Ground(DecodePng(png)));
    }
    EXPECT_GT(grounds.size(), 5u);
}

}  // namespace
}  // namespace velmora::server
