#include "shell/windowgeometry.h"

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

TEST(CentredPlace, FullHdScreen) { EXPECT_EQ(CentredPlace(1920, 1080, 800, 650), (WindowPlace{560, 205})); }

TEST(CentredPlace, OddDifferencesTruncate) {
    // (1920 - 801) div 2 = 559; (1080 - 651) div 2 - 10 = 214 - 10 = 204.
    EXPECT_EQ(CentredPlace(1920, 1080, 801, 651), (WindowPlace{559, 204}));
    EXPECT_EQ(CentredPlace(1366, 768, 800, 650), (WindowPlace{283, 49}));
    EXPECT_EQ(CentredPlace(1025, 769, 800, 650), (WindowPlace{112, 49}));
}

TEST(CentredPlace, SameSizeAsTheScreenIsRaisedOnly) {
    EXPECT_EQ(CentredPlace(800, 650, 800, 650), (WindowPlace{0, -10}));
}

TEST(CentredPlace, LargerThanTheScreenTruncatesTowardZero) {
    // (1000 - 1001) div 2 = 0, not -1.
    EXPECT_EQ(CentredPlace(1000, 700, 1001, 701), (WindowPlace{0, -10}));
    // (1000 - 1003) div 2 = -1; (700 - 705) div 2 - 10 = -2 - 10 = -12.
    EXPECT_EQ(CentredPlace(1000, 700, 1003, 705), (WindowPlace{-1, -12}));
}

TEST(WindowHeights, Constants) {
    EXPECT_EQ(kClientWidth, 794);
    EXPECT_EQ(kDesignedClientHeight, 619);
    EXPECT_EQ(kCollapsedClientHeight, 68);
    EXPECT_EQ(kExpandedClientHeight, kDesignedClientHeight - 2);
}

}  // namespace
}  // namespace velmora::shell
