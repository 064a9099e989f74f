/*
 * Tests the tab model of the shell. NewTab and FormOfTab carry a search form into a tab and back,
 * and CopyResultRows moves a service result into the tab's fixed row array. The page-link,
 * another-page, layout and close-neighbour rules are checked case by case. FullRow fills every
 * field with a string naming its tag, row and field, so any row that is dropped, shifted, partly
 * copied or left over from an earlier call compares unequal. Most row tests fill a tab, change its
 * page, fill it again and expect every row past the new result to be empty.
 */
#include "shell/tabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>

namespace velmora::shell {
namespace {

using service::Tbk_Items_Info;

// A result row with every one of its 15 fields set, all telling the row and field apart.
Tbk_Items_Info FullRow(const std::string& tag, std::size_t row) {
    Tbk_Items_Info info;
    // Writes through the index operator so the loop reaches each of kFieldCount fields, including
    // the title. A built row therefore never has an empty title.
    for (std::size_t f = 0; f < Tbk_Items_Info::kFieldCount; ++f) {
        info[f] = tag + "-r" + std::to_string(row) + "-f" + std::to_string(f);
    }
    return info;
}

service::ATbk_Items_Info Result(const std::string& tag, std::size_t count) {
    service::ATbk_Items_Info rows{};
    // A count above the array's size fills only as many rows as the array holds. Rows past count
    // stay default, with empty titles, which is where copying stops.
    for (std::size_t i = 0; i < count && i < rows.size(); ++i) rows[i] = FullRow(tag, i);
    return rows;
}

// The row as a tab stores it: whole, every field.
Tbk_Items_Info KeptRow(const std::string& tag, std::size_t row) { return FullRow(tag, row); }

TAB TabAtPage(std::int32_t page) {
    TAB tab;
    tab.page = page;
    return tab;
}

TEST(NewTab, TakesTheFormViewModePageAndFingerprint) {
    SearchForm form;
    form.keyword = "abc";
    form.cat_index = 3;
    form.cat_caption = "女装";
    form.cat_id = 16;
    form.price_from = "10";
    form.price_to = "20";
    form.sort_index = 2;
    form.credit_from = 5;
    form.credit_to = 14;
    form.area_index = 35;
    form.guarantee = true;
    // The arguments after the form are view mode 1, page 4 and a 32-character fingerprint, as the
    // checks below map them.
    const TAB tab = NewTab(form, 1, 4, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(tab.fingerprint, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(tab.page, 4);
    EXPECT_EQ(tab.view_mode, 1);
    EXPECT_EQ(tab.cat_index, 3);
    EXPECT_EQ(tab.keyword, "abc");
    EXPECT_EQ(tab.price_from, "10");
    EXPECT_EQ(tab.price_to, "20");
    EXPECT_EQ(tab.sort_index, 2);
    EXPECT_EQ(tab.credit_from, 5);
    EXPECT_EQ(tab.credit_to, 14);
    EXPECT_EQ(tab.area_index, 35);
    EXPECT_TRUE(tab.guarantee_on);
    // A new tab holds no rows; rows arrive only through CopyResultRows.
    for (const Tbk_Items_Info& row : tab.rows) EXPECT_EQ(row, Tbk_Items_Info{});

    // Showing the tab puts every field back; the chooser's caption and id come from its entry.
    SearchForm expected = form;
    // FormOfTab gives back an empty caption and a zero id even though the form carried a caption
    // and 16.
    expected.cat_caption = "";
    expected.cat_id = 0;
    const SearchForm back = FormOfTab(tab);
    EXPECT_EQ(back.keyword, expected.keyword);
    EXPECT_EQ(back.cat_index, expected.cat_index);
    EXPECT_EQ(back.cat_caption, "");
    EXPECT_EQ(back.cat_id, 0);
    EXPECT_EQ(back.price_from, expected.price_from);
    EXPECT_EQ(back.price_to, expected.price_to);
    EXPECT_EQ(back.sort_index, expected.sort_index);
    EXPECT_EQ(back.credit_from, expected.credit_from);
    EXPECT_EQ(back.credit_to, expected.credit_to);
    EXPECT_EQ(back.area_index, expected.area_index);
    EXPECT_EQ(back.guarantee, expected.guarantee);
}

// Asks for 64 rows but checks only the first kTabRowCount.
TEST(CopyResultRows, SixtyFourRowsStoredAsForty) {
    TAB tab = TabAtPage(1);
    CopyResultRows(tab, Result("a", 64));
    for (std::size_t i = 0; i < kTabRowCount; ++i) EXPECT_EQ(tab.rows[i], KeptRow("a", i)) << i;
}

TEST(CopyResultRows, EveryFieldIsKept) {
    // The total decides the page links and the commission what a publisher promotes.
    TAB tab = TabAtPage(1);
    CopyResultRows(tab, Result("a", 3));
    for (std::size_t i = 0; i < 3; ++i) {
        const Tbk_Items_Info full = FullRow("a", i);
        for (std::size_t f = 0; f < Tbk_Items_Info::kFieldCount; ++f)
            EXPECT_EQ(tab.rows[i][f], full[f]) << i << "/" << f;
    }
    // Field numbers 3 and 9 reach the same strings as the named members total_results and
    // commission_rate.
    EXPECT_EQ(tab.rows[0].total_results, "a-r0-f3");
    EXPECT_EQ(tab.rows[0].commission_rate, "a-r0-f9");
    // Rows past the three copied stay default.
    for (std::size_t i = 3; i < kTabRowCount; ++i) EXPECT_EQ(tab.rows[i], Tbk_Items_Info{}) << i;
}

TEST(CopyResultRows, StopsAtTheFirstEmptyTitle) {
    service::ATbk_Items_Info rows = Result("a", 10);
    // Rows 5 to 9 still have titles, yet none is kept: copying ends at the first empty title
    // instead of skipping it.
    rows[4].title = "";
    TAB tab = TabAtPage(1);
    CopyResultRows(tab, rows);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(tab.rows[i], KeptRow("a", i)) << i;
    for (std::size_t i = 4; i < kTabRowCount; ++i) EXPECT_EQ(tab.rows[i], Tbk_Items_Info{}) << i;
}

TEST(CopyResultRows, LaterPageEmptiesRowsOfThePageBefore) {
    // Page 2 showed 40 rows; a page turn to 3 brings 7.
    TAB tab = TabAtPage(2);
    CopyResultRows(tab, Result("p2", 40));
    // Only the page changes between the calls, so the earlier 40 rows must be cleared, not merely
    // overwritten where the new result has rows.
    tab.page = 3;
    CopyResultRows(tab, Result("p3", 7));
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(tab.rows[i], KeptRow("p3", i)) << i;
    for (std::size_t i = 7; i < kTabRowCount; ++i) EXPECT_EQ(tab.rows[i], Tbk_Items_Info{}) << i;
}

TEST(CopyResultRows, PageTurnBackToPageOneLeavesNoRowsOfThePageBefore) {
    // Page 2 showed 40 rows; the turn back to page 1 brings 5 (the catalogue changed in
    // between). The page builder shows rows up to the first empty title, so any row of page
    // 2 left behind would be shown as if it were on page 1.
    TAB tab = TabAtPage(2);
    CopyResultRows(tab, Result("old", 40));
    tab.page = 1;
    CopyResultRows(tab, Result("new", 5));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(tab.rows[i], KeptRow("new", i)) << i;
    for (std::size_t i = 5; i < kTabRowCount; ++i) EXPECT_EQ(tab.rows[i], Tbk_Items_Info{}) << i;
}

TEST(CopyResultRows, EmptyResultAtLaterPageLeavesNoRows) {
    TAB tab = TabAtPage(1);
    CopyResultRows(tab, Result("a", 40));
    tab.page = 2;
    // An all-default result has an empty title in row 0. Nothing is copied, and all 40 earlier
    // rows must go.
    CopyResultRows(tab, service::ATbk_Items_Info{});
    for (std::size_t i = 0; i < kTabRowCount; ++i) EXPECT_EQ(tab.rows[i], Tbk_Items_Info{}) << i;
}

TEST(LayoutOfViewMode, ZeroIsTheListAnythingElseBigPictures) {
    // Only 0 gives the list; 2 and -1 count as big pictures, like 1.
    EXPECT_EQ(LayoutOfViewMode(0), view::PageLayout::List);
    EXPECT_EQ(LayoutOfViewMode(1), view::PageLayout::BigPictures);
    EXPECT_EQ(LayoutOfViewMode(2), view::PageLayout::BigPictures);
    EXPECT_EQ(LayoutOfViewMode(-1), view::PageLayout::BigPictures);
}

struct LinksCase {
    const char* name;
    int selected;
    std::int32_t page;
    PageLinks current;
    PageLinks expected;
};
void PrintTo(const LinksCase& c, std::ostream* out) { *out << c.name; }

class PageLinksCases : public ::testing::TestWithParam<LinksCase> {};

TEST_P(PageLinksCases, Table) {
    const LinksCase& c = GetParam();
    // The three-argument call gives next on pages 1 to 98 in this table, the same as passing true
    // in the test below.
    EXPECT_EQ(PageLinksFor(c.selected, c.page, c.current), c.expected);
}

TEST(PageLinksFor, NextOnlyWhenAnotherPageExists) {
    EXPECT_EQ(PageLinksFor(0, 1, {}, false), (PageLinks{false, false}));
    EXPECT_EQ(PageLinksFor(0, 5, {}, false), (PageLinks{true, false}));
    EXPECT_EQ(PageLinksFor(0, 5, {}, true), (PageLinks{true, true}));
    // Page 99 never offers next, even when the total says more rows exist.
    EXPECT_EQ(PageLinksFor(0, 99, {}, true), (PageLinks{true, false}));
    // Pages outside 1 to 99 keep the links as they are, whatever the total.
    EXPECT_EQ(PageLinksFor(0, 0, {true, true}, false), (PageLinks{true, true}));
}

struct TotalCase {
    const char* name;
    std::size_t rows;
    const char* total;
    std::int32_t page;
    bool another;
};
void PrintTo(const TotalCase& c, std::ostream* out) { *out << c.name; }

class AnotherPageCases : public ::testing::TestWithParam<TotalCase> {};

TEST_P(AnotherPageCases, Table) {
    const TotalCase& c = GetParam();
    TAB tab = TabAtPage(c.page);
    service::ATbk_Items_Info rows = Result("a", c.rows);
    for (Tbk_Items_Info& row : rows) {
        // Only titled rows get the total, so rows past c.rows stay default and copying still stops
        // after them.
        if (!row.title.empty()) row.total_results = c.total;
    }
    CopyResultRows(tab, rows);
    // ResultCount counts the copied rows, which are capped at kTabRowCount.
    EXPECT_EQ(ResultCount(tab), static_cast<int>(std::min<std::size_t>(c.rows, kTabRowCount)));
    EXPECT_EQ(AnotherPageExists(tab, c.page), c.another);
}

// A numeric total means another page when it exceeds page times 40 rows. Page 3 ends at row 120,
// so a total of 120 gives false and 121 gives true. A total that is not a plain non-negative
// number falls back to the rule the case names describe, under which a full page of 40 rows counts
// as another page.
INSTANTIATE_TEST_SUITE_P(
    AnotherPageExists, AnotherPageCases,
    ::testing::Values(TotalCase{"EmptyPage", 0, "", 1, false}, TotalCase{"FewerThanAPage", 7, "7", 1, false},
                      TotalCase{"ExactlyOnePage", 40, "40", 1, false}, TotalCase{"OneMore", 40, "41", 1, true},
                      TotalCase{"LastFullPage", 40, "120", 3, false}, TotalCase{"BeforeTheLast", 40, "121", 3, true},
                      TotalCase{"SixtyFourRowsShownAsForty", 64, "64", 1, true},
                      TotalCase{"HugeTotal", 40, "9999999999999", 98, true},
                      TotalCase{"TotalNotANumberKeepsTheOldRule", 40, "many", 1, true},
                      TotalCase{"NegativeTotalKeepsTheOldRule", 40, "-5", 1, true},
                      TotalCase{"TotalWithJunkKeepsTheOldRule", 40, "40x", 1, true}),
    [](const ::testing::TestParamInfo<TotalCase>& info) { return std::string(info.param.name); });

// Pairs are {previous, next}, as the cases read them: page 1 expects kNextOnly and page 99 expects
// kPreviousOnly.
constexpr PageLinks kOff{false, false};
constexpr PageLinks kBoth{true, true};
constexpr PageLinks kNextOnly{false, true};
constexpr PageLinks kPreviousOnly{true, false};

// A selected index of -1 turns both links off whatever the page. Pages 1 to 99 set the links from
// the page alone, and any page outside that range returns current unchanged.
INSTANTIATE_TEST_SUITE_P(UpdatePageLinks, PageLinksCases,
                         ::testing::Values(LinksCase{"NoTabSelected", -1, 5, kBoth, kOff},
                                           LinksCase{"NoTabSelectedAtPage1", -1, 1, kNextOnly, kOff},
                                           LinksCase{"Page1", 0, 1, kOff, kNextOnly},
                                           LinksCase{"Page2", 0, 2, kOff, kBoth},
                                           LinksCase{"Page50", 2, 50, kOff, kBoth},
                                           LinksCase{"Page98", 0, 98, kOff, kBoth},
                                           LinksCase{"Page99", 0, 99, kOff, kPreviousOnly},
                                           LinksCase{"Page0KeepsCurrent", 0, 0, kPreviousOnly, kPreviousOnly},
                                           LinksCase{"Page0KeepsCurrentOff", 0, 0, kOff, kOff},
                                           LinksCase{"Page100KeepsCurrent", 1, 100, kNextOnly, kNextOnly},
                                           LinksCase{"NegativePageKeepsCurrent", 0, -3, kBoth, kBoth}),
                         [](const ::testing::TestParamInfo<LinksCase>& info) { return std::string(info.param.name); });

// The arguments are the tab count and the index of the closed tab, and the result is an index
// counted before removal. The first tab hands over to its right neighbour and every other tab to
// its left one. A count of 0 or 1 gives -1.
TEST(TabToShowOnClose, NeighbourRule) {
    EXPECT_EQ(TabToShowOnClose(1, 0), -1);  // the only tab
    EXPECT_EQ(TabToShowOnClose(0, 0), -1);
    EXPECT_EQ(TabToShowOnClose(2, 0), 1);  // first of two: the right one
    EXPECT_EQ(TabToShowOnClose(2, 1), 0);  // last of two: the left one
    EXPECT_EQ(TabToShowOnClose(3, 0), 1);  // first of three: the former second
    EXPECT_EQ(TabToShowOnClose(3, 1), 0);  // middle: the left one
    EXPECT_EQ(TabToShowOnClose(3, 2), 1);  // last of three: the second
}

}  // namespace
}  // namespace velmora::shell
