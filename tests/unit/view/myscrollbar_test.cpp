/*
 * Tests `TMyScrollBar` driving a `FakePage` that records every vertical scroll and focus request.
 * The tests also cover the clamping and change notices of `BaseScrollBar`, and the decisions of
 * the input filter. In the fixture, `Load` sets the page height and then calls `UpdateRange`, and
 * `PageOffset` adds up the recorded scrolls to find where the page stands. With the view 545 high,
 * a page of 1800 gives a `MaxPos` of 1800 - 545 + 1 = 1256, a small step of 80 and a large step
 * equal to the view height.
 */
#include "view/myscrollbar.h"

#include <gtest/gtest.h>

#include <vector>

#include "view/inputfilter.h"

namespace velmora::view {
namespace {

// `ScrollBy` asserts that no horizontal scroll is ever asked for, and records only dy. A nullopt
// `pageHeight` stands for a height that cannot be read.
class FakePage final : public ScrolledPage {
public:
    std::optional<std::int32_t> PageHeight() override { return pageHeight; }
    std::int32_t ViewHeight() override { return viewHeight; }
    void ScrollBy(std::int32_t dx, std::int32_t dy) override {
        EXPECT_EQ(dx, 0);
        scrolls.push_back(dy);
    }
    void GiveFocus() override { ++focusCount; }

    std::optional<std::int32_t> pageHeight = 0;
    std::int32_t viewHeight = 545;
    std::vector<std::int32_t> scrolls;
    int focusCount = 0;
};

class MyScrollBarTest : public ::testing::Test {
protected:
    // The height must be set before `UpdateRange`, which reads it from the page.
    void Load(std::optional<std::int32_t> height) {
        page.pageHeight = height;
        bar.UpdateRange();
    }
    // Outside UpdateRange the page's offset is the sum of all scrolls and must match.
    std::int32_t PageOffset() const {
        std::int32_t sum = 0;
        for (const std::int32_t d : page.scrolls) {
            sum += d;
        }
        return sum;
    }

    // Members are built in declaration order, so `page` exists before `bar` takes a reference to
    // it.
    FakePage page;
    TMyScrollBar bar{page};
};

// These are the values before any `Load`: the bar is enabled with `Max` 100, even though nothing
// has been measured.
TEST_F(MyScrollBarTest, StartsWithTheFormValues) {
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.PageSize(), 0);
    EXPECT_EQ(bar.SmallChange(), 1);
    EXPECT_EQ(bar.LargeChange(), 1);
    EXPECT_TRUE(bar.Enabled());
    EXPECT_EQ(bar.LastPos(), 0);
    EXPECT_EQ(bar.MaxPos(), 0);
}

// A page of 545 in a view of 545 has nothing to scroll. At 546, `Max` becomes the page height and
// `MaxPos` becomes 546 - 545 + 1 = 2.
TEST_F(MyScrollBarTest, PageAsHighAsTheViewDisablesAndOnePixelMoreEnables) {
    Load(545);
    EXPECT_FALSE(bar.Enabled());
    EXPECT_EQ(bar.Max(), 100);  // kept when the page fits
    EXPECT_EQ(bar.MaxPos(), 0);

    Load(546);
    EXPECT_TRUE(bar.Enabled());
    EXPECT_EQ(bar.Max(), 546);
    EXPECT_EQ(bar.PageSize(), 545);
    EXPECT_EQ(bar.LargeChange(), 545);
    EXPECT_EQ(bar.SmallChange(), 80);
    EXPECT_EQ(bar.MaxPos(), 2);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_TRUE(page.scrolls.empty());
}

// From 1200, a step of 80 would reach 1280, so it is clamped to 1256 and scrolls only 56. A step
// at the end changes nothing and records no scroll.
TEST_F(MyScrollBarTest, StepsDownStopAtMaxPos) {
    Load(1800);
    EXPECT_EQ(bar.MaxPos(), 1256);
    EXPECT_EQ(bar.HighestPosition(), 1256);
    bar.SetPosition(1200);
    bar.ScrollDown();
    EXPECT_EQ(bar.Position(), 1256);
    EXPECT_EQ(page.scrolls.back(), 56);
    const std::size_t scrollCount = page.scrolls.size();
    bar.ScrollDown();
    EXPECT_EQ(bar.Position(), 1256);
    EXPECT_EQ(page.scrolls.size(), scrollCount);
    EXPECT_EQ(bar.LastPos(), 1256);
    EXPECT_EQ(PageOffset(), 1256);
}

// From 30, a step up of 80 is clamped to 0 and scrolls -30. The second step up records nothing.
// The two steps down then add 80 each, reaching 160.
TEST_F(MyScrollBarTest, StepsUpStopAtTopAndScrollOnlyOnChange) {
    Load(1800);
    bar.SetPosition(30);
    page.scrolls.clear();
    bar.ScrollUp();
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(page.scrolls, std::vector<std::int32_t>{-30});
    bar.ScrollUp();
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(page.scrolls, std::vector<std::int32_t>{-30});

    bar.ScrollDown();
    bar.ScrollDown();
    EXPECT_EQ(bar.Position(), 160);
    EXPECT_EQ(page.scrolls, (std::vector<std::int32_t>{-30, 80, 80}));
}

// Loading a new page scrolls it back by the current position, here -800, so the offset sum returns
// to 0. The new `MaxPos` is 3000 - 545 + 1 = 2456.
TEST_F(MyScrollBarTest, NewPageGoesBackToTheTop) {
    Load(1800);
    bar.SetPosition(800);
    EXPECT_EQ(PageOffset(), 800);
    Load(3000);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.LastPos(), 0);
    EXPECT_EQ(PageOffset(), 0);
    EXPECT_EQ(bar.MaxPos(), 3000 - 545 + 1);

    // A shorter page pulls the position into its range on the way; the page still ends up
    // at its top.
    bar.SetPosition(2000);
    Load(600);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.LastPos(), 0);
    EXPECT_EQ(PageOffset(), 0);

    // A 100-high page is shorter than the view, so the bar is disabled. The page still goes back
    // to offset 0.
    bar.SetPosition(50);
    Load(100);
    EXPECT_FALSE(bar.Enabled());
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(PageOffset(), 0);
}

// An unreadable height is treated like a page that fits: the bar is disabled and the page returns
// to the top.
TEST_F(MyScrollBarTest, UnreadableHeightDisables) {
    Load(1800);
    bar.SetPosition(400);
    Load(std::nullopt);
    EXPECT_FALSE(bar.Enabled());
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(PageOffset(), 0);
}

// While disabled, steps neither move the position nor scroll the page. The next `Load` enables the
// bar again and resets the position to 0.
TEST_F(MyScrollBarTest, DisabledBarIgnoresStepsUntilTheNextLoad) {
    Load(1800);
    bar.SetPosition(400);
    bar.DisableScroll();
    page.scrolls.clear();
    bar.ScrollDown();
    bar.ScrollUp();
    EXPECT_EQ(bar.Position(), 400);
    EXPECT_TRUE(page.scrolls.empty());
    Load(1800);
    EXPECT_TRUE(bar.Enabled());
    EXPECT_EQ(bar.Position(), 0);
}

// Every user move scrolls the page by exactly the change in position, after clamping. 5000 becomes
// 1256, and -10 becomes 0, which scrolls -1256. The steps after that are 545, 80, -80 and -545.
TEST_F(MyScrollBarTest, UserMovesAreClampedAndScrollTheirDelta) {
    Load(1800);
    bar.SetPosition(5000);
    EXPECT_EQ(bar.Position(), 1256);
    bar.SetPosition(-10);
    EXPECT_EQ(bar.Position(), 0);
    bar.PageDown();
    EXPECT_EQ(bar.Position(), 545);
    bar.LineDown();
    EXPECT_EQ(bar.Position(), 625);
    bar.LineUp();
    bar.PageUp();
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(page.scrolls, (std::vector<std::int32_t>{1256, -1256, 545, 80, -80, -545}));
}

// With a page size of 0, the top of the range is `Max` itself, so 150 becomes 100. Setting 100
// again, or setting 300, which also clamps to 100, sends no notice. A page size of 10 lowers the
// top to 100 - 10 + 1 = 91 and sends one notice.
TEST(BaseScrollBar, ClampsToMaxWhilePageSizeIsZeroAndNotifiesOnlyRealChanges) {
    BaseScrollBar bar;
    int changes = 0;
    bar.SetOnChange([&] { ++changes; });
    bar.SetPosition(150);
    EXPECT_EQ(bar.Position(), 100);
    EXPECT_EQ(changes, 1);
    bar.SetPosition(100);
    bar.SetPosition(300);
    EXPECT_EQ(changes, 1);
    bar.SetPageSize(10);
    EXPECT_EQ(bar.Position(), 91);
    EXPECT_EQ(changes, 2);
}

TEST_F(MyScrollBarTest, MouseEnterFocusesTheView) {
    bar.ScrollBarMouseEnter();
    EXPECT_EQ(page.focusCount, 1);
}

// Inside the view, key and right-button messages are dropped. A wheel message keeps passing on and
// steps up when wParam is positive; a wParam of zero or less steps down. Every message outside the
// view, and any other kind inside it, passes unchanged.
TEST(InputFilter, DecisionsByMessageAndTarget) {
    struct Case {
        std::uint32_t message;
        std::int32_t wParam;
        bool inside;
        FilterDecision decision;
    };
    const FilterDecision pass{};
    const FilterDecision drop{.handled = true, .step = ScrollStep::None};
    const FilterDecision up{.handled = false, .step = ScrollStep::Up};
    const FilterDecision down{.handled = false, .step = ScrollStep::Down};
    const Case cases[] = {
        {kWmKeyDown, 0, true, drop},
        {kWmKeyUp, 0, true, drop},
        {kWmRButtonDown, 0, true, drop},
        {kWmRButtonUp, 0, true, drop},
        {kWmMouseWheel, WheelWParam(120), true, up},
        {kWmMouseWheel, WheelWParam(240), true, up},
        {kWmMouseWheel, WheelWParam(-120), true, down},
        {kWmMouseWheel, WheelWParam(-120, 0x0008), true, down},
        {kWmMouseWheel, WheelWParam(0, 0x0004), true, up},  // keys only: positive wParam
        {kWmMouseWheel, 0, true, down},
        {0x104, 0, true, pass},  // system key
        {0x102, 0, true, pass},  // character
        {0x201, 0, true, pass},  // left button
        {0x207, 0, true, pass},  // middle button
        {0x200, 0, true, pass},  // mouse move
        {kWmKeyDown, 0, false, pass},
        {kWmRButtonDown, 0, false, pass},
        {kWmMouseWheel, WheelWParam(120), false, pass},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideFilter(FilterMessageKindOf(c.message), c.wParam, c.inside), c.decision)
            << std::hex << c.message << " wParam " << c.wParam << " inside " << c.inside;
    }
}

// Each wheel message moves the bar by one small step of 80, whatever its distance; -480 moves it
// only 80. The call returns false, so the message is passed on. A key-down message returns true
// and does not move the bar.
TEST(InputFilter, WheelStepsTheBarOncePerMessageAndPassesOn) {
    FakePage page;
    TMyScrollBar bar(page);
    page.pageHeight = 1800;
    bar.UpdateRange();
    const auto wheel = [&](std::int16_t distance) {
        return ApplyFilterDecision(DecideFilter(FilterMessageKind::Wheel, WheelWParam(distance), true), bar);
    };
    EXPECT_FALSE(wheel(-120));
    EXPECT_EQ(bar.Position(), 80);
    EXPECT_FALSE(wheel(-480));
    EXPECT_EQ(bar.Position(), 160);
    EXPECT_FALSE(wheel(240));
    EXPECT_EQ(bar.Position(), 80);
    EXPECT_TRUE(ApplyFilterDecision(DecideFilter(FilterMessageKind::KeyDown, 0, true), bar));
    EXPECT_EQ(bar.Position(), 80);
}

// A distance counts as vertical when dy is nonzero and at least as large as dx in size, so a tie
// counts. The cases with the lowest int check that taking the sizes does not overflow.
TEST(InputFilter, OnlyAVerticalDistanceIsAWheelMessage) {
    struct Case {
        int dx;
        int dy;
        bool vertical;
    };
    const Case cases[] = {
        {0, -120, true},
        {0, 120, true},
        {5, -30, true},
        {-30, 30, true},  // a tie counts as vertical
        {-120, 0, false},
        {120, 0, false},  // tilt wheel, shift+wheel
        {0, 0, false},    // a gesture's begin or end
        {-90, 10, false},
        {40, -39, false},  // a sideways swipe
        {-2147483647 - 1, 1, false},
        {1, -2147483647 - 1, true},  // no overflow at the ends
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsVerticalWheel(c.dx, c.dy), c.vertical) << c.dx << "," << c.dy;
    }
}

}  // namespace
}  // namespace velmora::view
