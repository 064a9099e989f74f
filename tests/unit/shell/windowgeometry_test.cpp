/*
 * Tests the window placement helpers. CentredPlace centres a window on a screen with integer
 * division that truncates toward zero, then raises it by 10 pixels. ClampedPlace pulls a place
 * back inside a work area given as x, y, width and height. The client-size constants are pinned to
 * fixed numbers.
 */
#include "shell/windowgeometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmora::shell {
namespace {

// (1920 - 800) / 2 = 560; (1080 - 650) / 2 - 10 = 215 - 10 = 205.
TEST(CentredPlace, FullHdScreen) { EXPECT_EQ(CentredPlace(1920, 1080, 800, 650), (WindowPlace{560, 205})); }

TEST(CentredPlace, OddDifferencesTruncate) {
    // (1920 - 801) div 2 = 559; (1080 - 651) div 2 - 10 = 214 - 10 = 204.
    EXPECT_EQ(CentredPlace(1920, 1080, 801, 651), (WindowPlace{559, 204}));
    // (1366 - 800) / 2 = 283; (768 - 650) / 2 - 10 = 59 - 10 = 49.
    EXPECT_EQ(CentredPlace(1366, 768, 800, 650), (WindowPlace{283, 49}));
    // (1025 - 800) / 2 = 112 after truncating 112.5; (769 - 650) / 2 - 10 = 59 - 10 = 49.
    EXPECT_EQ(CentredPlace(1025, 769, 800, 650), (WindowPlace{112, 49}));
}

TEST(CentredPlace, SameSizeAsTheScreenIsRaisedOnly) {
    // Differences of zero leave only the fixed raise of 10.
    EXPECT_EQ(CentredPlace(800, 650, 800, 650), (WindowPlace{0, -10}));
}

TEST(CentredPlace, LargerThanTheScreenTruncatesTowardZero) {
    // (1000 - 1001) div 2 = 0, not -1.
    EXPECT_EQ(CentredPlace(1000, 700, 1001, 701), (WindowPlace{0, -10}));
    // (1000 - 1003) div 2 = -1; (700 - 705) div 2 - 10 = -2 - 10 = -12.
    EXPECT_EQ(CentredPlace(1000, 700, 1003, 705), (WindowPlace{-1, -12}));
}

struct ClampCase {
    const char* name;
    WindowPlace place;
    int width;
    int height;
    ScreenArea area;
    WindowPlace expected;
};
void PrintTo(const ClampCase& c, std::ostream* out) { *out << c.name; }

class ClampedPlaceCases : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampedPlaceCases, Table) {
    const ClampCase& c = GetParam();
    // A window past the right or bottom edge moves back by its overhang: 283 + 650 past a bottom
    // of 728 gives y 78. When the window is larger than the area, the left and top edges win.
    // SecondScreenTooSmall therefore ends at the area origin 1920, 100.
    EXPECT_EQ(ClampedPlace(c.place, c.width, c.height, c.area), c.expected);
}

// 796 x 650 is the window at its full designed height.
INSTANTIATE_TEST_SUITE_P(
    ClampedPlace, ClampedPlaceCases,
    ::testing::Values(ClampCase{"FitsAndStays", {560, 205}, 796, 650, {0, 0, 1920, 1040}, {560, 205}},
                      // 1280 x 1024 at scale 2 is 640 x 512 for the window: centred it stood at y -79.
                      ClampCase{"ScaledSmallScreenKeepsTheCaption", {-78, -79}, 796, 650, {0, 0, 640, 512}, {0, 0}},
                      ClampCase{"PanelAtTheTop", {283, 10}, 796, 650, {0, 32, 1366, 736}, {283, 32}},
                      ClampCase{"PanelAtTheBottom", {283, 200}, 796, 650, {0, 0, 1366, 728}, {283, 78}},
                      ClampCase{"RightEdge", {700, 10}, 796, 650, {0, 0, 1366, 768}, {570, 10}},
                      ClampCase{"SecondScreenToTheRight", {1980, -40}, 796, 650, {1920, 0, 1280, 1024}, {1980, 0}},
                      ClampCase{"SecondScreenTooSmall", {1700, 300}, 796, 650, {1920, 100, 640, 480}, {1920, 100}}),
    [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST(WindowHeights, Constants) {
    EXPECT_EQ(kClientWidth, 794);
    EXPECT_EQ(kDesignedClientHeight, 619);
    EXPECT_EQ(kCollapsedClientHeight, 68);
    // The expanded height is pinned relative to the designed height, 2 pixels shorter, not as a
    // number of its own.
    EXPECT_EQ(kExpandedClientHeight, kDesignedClientHeight - 2);
}

}  // namespace
}  // namespace velmora::shell
