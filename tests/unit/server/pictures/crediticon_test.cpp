#include "pictures/crediticon.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include "pngdecode.h"

namespace velmora::server {
namespace {

using testing::DecodedPng;
using testing::DecodePng;

enum class Cover { kClear, kPartial, kOpaque };

std::ostream& operator<<(std::ostream& out, Cover cover) {
    return out << (cover == Cover::kClear ? "clear" : cover == Cover::kOpaque ? "opaque" : "partial");
}

Cover CoverOf(const DecodedPng& image, int x, int y) {
    const int alpha = image.At(x, y)[3];
    return alpha == 0 ? Cover::kClear : alpha == 255 ? Cover::kOpaque : Cover::kPartial;
}

// Every icon shows n shapes of its kind, one in each 16 x 16 cell, in the kind's colour over
// a transparent ground, with edges that fade out through partial alpha in that same colour
// (blending towards the clear ground's black would darken them on the list's light rows).
TEST(CreditIconTest, DrawsNShapesOfTheKindInItsColourOnAClearGround) {
    struct Probe {
        int x, y;  // within a cell
    };
    // Pixels that tell the shapes apart: on the heart's left lobe, low on the left where only
    // the crown's body reaches, and beside the diamond's top point (above the heart's lobes
    // and the crown's middle spike).
    constexpr std::array<Probe, 3> kProbes = {{{4, 3}, {2, 11}, {7, 2}}};
    struct Kind {
        const char* prefix;
        std::array<int, 3> colour;
        std::array<Cover, 3> probes;
    };
    const Kind kinds[] = {
        {"b_red_", {0xe4, 0x39, 0x3c}, {Cover::kOpaque, Cover::kClear, Cover::kClear}},
        {"s_blue_", {0x2b, 0x7d, 0xe9}, {Cover::kClear, Cover::kClear, Cover::kPartial}},
        {"s_cap_", {0x1a, 0x5f, 0xc2}, {Cover::kClear, Cover::kOpaque, Cover::kClear}},
        {"s_crown_", {0xe0, 0xa0, 0x00}, {Cover::kClear, Cover::kOpaque, Cover::kClear}},
    };
    for (const Kind& kind : kinds) {
        for (int n = 1; n <= 5; ++n) {
            const std::string name = kind.prefix + std::to_string(n) + ".gif";
            SCOPED_TRACE(name);
            const auto png = CreditIconPng(name);
            ASSERT_TRUE(png.has_value());
            const DecodedPng image = DecodePng(*png);
            EXPECT_EQ(image.channels, 4);
            EXPECT_EQ(image.height, 16);
            ASSERT_EQ(image.width, 16 * n);
            ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(16 * n) * 16 * 4);

            for (const auto& [x, y] :
                 std::initializer_list<std::pair<int, int>>{{0, 0}, {16 * n - 1, 0}, {0, 15}, {16 * n - 1, 15}}) {
                EXPECT_EQ(CoverOf(image, x, y), Cover::kClear) << "corner " << x << "," << y;
            }
            for (int cell = 0; cell < n; ++cell) {
                const int left = 16 * cell;
                for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{7, 7}, {8, 7}, {7, 8}, {8, 8}}) {
                    const auto pixel = image.At(left + x, y);
                    EXPECT_EQ(pixel, (std::array<int, 4>{kind.colour[0], kind.colour[1], kind.colour[2], 255}))
                        << "centre of cell " << cell;
                }
                // The shapes keep clear of their cell's sides, so each stands on its own.
                for (int y = 0; y < 16; ++y) {
                    EXPECT_EQ(CoverOf(image, left, y), Cover::kClear) << "cell " << cell << " row " << y;
                    EXPECT_EQ(CoverOf(image, left + 15, y), Cover::kClear) << "cell " << cell << " row " << y;
                }
                for (std::size_t i = 0; i < kProbes.size(); ++i) {
                    EXPECT_EQ(CoverOf(image, left + kProbes[i].x, kProbes[i].y), kind.probes[i])
                        << "cell " << cell << " probe " << kProbes[i].x << "," << kProbes[i].y;
                }
                // Every shape is its own mirror image about the cell's middle, and so must its
                // edges be, to within two of a pixel's sixteen samples: settling samples that lie
                // exactly on a diagonal edge towards one side makes left edges visibly heavier.
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        EXPECT_NEAR(image.At(left + x, y)[3], image.At(left + 15 - x, y)[3], 32)
                            << "cell " << cell << " at " << x << "," << y;
                    }
                }
                int partial = 0;
                for (int y = 0; y < 16; ++y) {
                    for (int x = left; x < left + 16; ++x) {
                        if (CoverOf(image, x, y) == Cover::kPartial) ++partial;
                    }
                }
                EXPECT_GE(partial, 8) << "smooth edges in cell " << cell;
            }
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    const auto pixel = image.At(x, y);
                    if (pixel[3] == 0) continue;
                    EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}), kind.colour) << x << "," << y;
                }
            }
        }
    }
}

TEST(PicturesTest, IconsForTheTwentyNamesOnly) {
    for (const char* group : {"b_red_", "s_blue_", "s_cap_", "s_crown_"}) {
        for (int n = 1; n <= 5; ++n) {
            const std::string name = std::string(group) + std::to_string(n) + ".gif";
            const auto png = CreditIconPng(name);
            ASSERT_TRUE(png.has_value()) << name;
            const testing::DecodedPng image = testing::DecodePng(*png);
            EXPECT_EQ(image.width, 16 * n) << name;
            EXPECT_EQ(image.height, 16) << name;
            EXPECT_EQ(image.channels, 4) << name << ": transparent ground";
            EXPECT_EQ(CreditIconPng(name), png) << name << ": same name, same bytes";
        }
    }
    for (const char* bad : {"", "b_red_0.gif", "b_red_6.gif", "s_blue_.gif", "b_red_1", "../b_red_1.gif",
                            "s_gold_1.gif", "B_RED_1.gif", "b_red_1.gif ", "b_red_1.png"}) {
        EXPECT_FALSE(CreditIconPng(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace velmora::server
