/*
 * Tests the result page renderer against stored GBK fixtures, along with CreditIconName and
 * HtmlLoadBytes. The parameterised suite runs each layout test once per LayoutCase. It builds the
 * expected page as the head fixture, then one item fixture per shown row with its OnPic index
 * rewritten by ItemFixtureAt, then "</body>". The plain tests check single byte sequences: where
 * the layouts differ, text outside GBK, empty fields, the score-to-icon table and CR LF line ends.
 */
#include "view/resultpage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "testrows.h"
#include "view/htmlloadbytes.h"

namespace velmora::view {
namespace {

using test::ItemFixtureAt;
using test::kIconBase;
using test::ReadFixture;
using test::Rows;
using test::SampleRow;

// Counts overlapping matches, since each search restarts one byte after the last hit: "aaa" holds
// "aa" twice.
std::size_t CountOf(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++count;
    }
    return count;
}

// `headLength` is the size the head fixture must have, so a missing file, which reads as empty
// text, fails before any page comparison.
struct LayoutCase {
    PageLayout layout;
    const char* head;
    std::size_t headLength;
    const char* item;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.head; }

class ResultPageLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ResultPageLayouts, HeadIsTheFixedTextInGbk) {
    const LayoutCase& c = GetParam();
    const std::string head = ReadFixture(c.head);
    ASSERT_EQ(head.size(), c.headLength) << "fixture missing or damaged";
    // Value-initialised rows have empty titles, so no item is written and the page is the head
    // plus "</body>".
    const Rows rows{};
    const std::string page = BuildResultPage(c.layout, rows, kIconBase);
    EXPECT_EQ(page, head + "</body>");
    // 宋体 in GBK, the one non-ASCII text of both heads.
    EXPECT_NE(page.find("font-family: \xCB\xCE\xCC\xE5;"), std::string::npos);
}

// Forty titled rows give forty items indexed 0 to 39, so OnPic(40) must not appear.
TEST_P(ResultPageLayouts, PageOfFortyItemsIsHeadItemsAndBodyEnd) {
    const LayoutCase& c = GetParam();
    Rows rows;
    rows.fill(SampleRow());
    std::string expected = ReadFixture(c.head);
    for (std::size_t i = 0; i < 40; ++i) {
        expected += ItemFixtureAt(c.item, i);
    }
    expected += "</body>";
    const std::string page = BuildResultPage(c.layout, rows, kIconBase);
    EXPECT_EQ(page.size(), expected.size());
    EXPECT_EQ(page, expected);
    EXPECT_EQ(CountOf(page, "id=\"click_url\""), 40u);
    EXPECT_NE(page.find("OnPic(39)"), std::string::npos);
    EXPECT_EQ(page.find("OnPic(40)"), std::string::npos);
}

TEST_P(ResultPageLayouts, ItemsStopAtTheFirstEmptyTitle) {
    const LayoutCase& c = GetParam();
    Rows rows;
    rows.fill(SampleRow());
    // The first empty title ends the items: only rows 0 to 9 are written, although rows 11 to 39
    // still have titles.
    rows[10].title.clear();
    std::string expected = ReadFixture(c.head);
    for (std::size_t i = 0; i < 10; ++i) {
        expected += ItemFixtureAt(c.item, i);
    }
    expected += "</body>";
    EXPECT_EQ(BuildResultPage(c.layout, rows, kIconBase), expected);

    rows[0].title.clear();
    EXPECT_EQ(BuildResultPage(c.layout, rows, kIconBase), ReadFixture(c.head) + "</body>");
}

TEST_P(ResultPageLayouts, RowsBeyondFortyAreNeverShown) {
    const LayoutCase& c = GetParam();
    // A vector is used because Rows holds exactly forty; of its 64 rows only the first forty
    // become items.
    std::vector<service::Tbk_Items_Info> rows(64, SampleRow());
    const std::string page = BuildResultPage(c.layout, rows, kIconBase);
    EXPECT_EQ(CountOf(page, "id=\"click_url\""), 40u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResultPageLayouts,
                         ::testing::Values(LayoutCase{PageLayout::List, "list_head.gbk", 1835, "list_item.gbk"},
                                           LayoutCase{PageLayout::BigPictures, "bigpictures_head.gbk", 1272,
                                                      "bigpictures_item.gbk"}),
                         [](const auto& info) {
                             return info.param.layout == PageLayout::List ? std::string("List")
                                                                          : std::string("BigPictures");
                         });

// SampleRow's score "6" maps to s_blue_1.gif, the sixth icon name. The layouts differ in the image
// suffix (_sum.jpg or _b.jpg), in the case of the click attribute and in the space before the icon
// tag's "/>".
TEST(ResultPage, YuanSignIsA3A4AndLayoutsDifferInTheirWordings) {
    Rows rows{};
    rows[0] = SampleRow();
    const std::string list = BuildListPage(rows, kIconBase);
    const std::string big = BuildBigPicturesPage(rows, kIconBase);
    EXPECT_NE(list.find("<span class=\"a\">\xA3\xA4</span>"), std::string::npos);
    EXPECT_NE(big.find("<div class=\"div_price\">\xA3\xA4<span"), std::string::npos);
    EXPECT_NE(list.find("T1abc.jpg_sum.jpg"), std::string::npos);
    EXPECT_NE(big.find("T1abc.jpg_b.jpg"), std::string::npos);
    EXPECT_NE(list.find("onClick=\"OnPic(0)\""), std::string::npos);
    EXPECT_NE(big.find("onclick=\"OnPic(0)\""), std::string::npos);
    EXPECT_NE(big.find("<img src=\"http://img.example.com/newrank/s_blue_1.gif\" /></div>"), std::string::npos);
    EXPECT_NE(list.find("<img src=\"http://img.example.com/newrank/s_blue_1.gif\"/></div>"), std::string::npos);
}

// U+1F600 has no GBK code, so it becomes its decimal reference: 0x1F600 is 128512.
TEST(ResultPage, CharacterOutsideGbkBecomesAReference) {
    Rows rows{};
    rows[0] = SampleRow();
    rows[0].title = "好物\xF0\x9F\x98\x80";  // 好物 and U+1F600
    const std::string page = BuildListPage(rows, kIconBase);
    EXPECT_NE(page.find("\xBA\xC3\xCE\xEF&#128512;</span></a>"), std::string::npos);
}

// Only the title is set. The picture address is the bare "_b.jpg" suffix, the price is empty, and
// the icon address is kIconBase plus "newrank/" with no file name, since an empty score maps to no
// icon name.
TEST(ResultPage, EmptyFieldsOtherThanTitleLeaveEmptyPlaces) {
    Rows rows{};
    rows[0].title = "t";
    const std::string page = BuildBigPicturesPage(rows, kIconBase);
    const std::string item =
        "<div class=\"li\"><div class=\"div_pic\" onclick=\"OnPic(0)\"><p><img src=\"_b.jpg\" /></p></div>"
        "<div class=\"div_title\"><a id=\"click_url\" href=\"\" target=\"_blank\">t</a></div>"
        "<div class=\"div_price\">\xA3\xA4<span class=\"b\"></span></div>"
        "<div class=\"div_30\">30\xCC\xEC\xD2\xD1\xCA\xDB\xB3\xF6  \xBC\xFE</div>"
        "<div class=\"div_nick\"><a href=\"\" target=\"_blank\"></a><br />"
        "<img src=\"http://img.example.com/newrank/\" /></div><div class=\"div_local\"></div></div></body>";
    ASSERT_GE(page.size(), item.size());
    EXPECT_EQ(page.substr(page.size() - item.size()), item);
}

// Five names per kind, in order: 1 gives b_red_1.gif and 20 gives s_crown_5.gif.
TEST(CreditIconName, MapsWholeScoresOneToTwenty) {
    const char* const names[] = {
        "b_red_1.gif",   "b_red_2.gif",   "b_red_3.gif",   "b_red_4.gif",   "b_red_5.gif",
        "s_blue_1.gif",  "s_blue_2.gif",  "s_blue_3.gif",  "s_blue_4.gif",  "s_blue_5.gif",
        "s_cap_1.gif",   "s_cap_2.gif",   "s_cap_3.gif",   "s_cap_4.gif",   "s_cap_5.gif",
        "s_crown_1.gif", "s_crown_2.gif", "s_crown_3.gif", "s_crown_4.gif", "s_crown_5.gif",
    };
    for (int score = 1; score <= 20; ++score) {
        EXPECT_EQ(CreditIconName(std::to_string(score)), names[score - 1]) << score;
    }
    for (const char* bad : {"", "0", "21", "-3", "abc", "5abc", " 5", "5 ", "+5", "5.0", "99999999999999999999"}) {
        EXPECT_EQ(CreditIconName(bad), "") << '"' << bad << '"';
    }
}

// LF, lone CR and CR LF each become one CR LF, so "\n\r\n" is two breaks. A final CR LF is added
// unless the text already ends in a break, and empty text stays empty.
TEST(HtmlLoadBytes, EveryLineEndsInCrLf) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"<head></head></body>", "<head></head></body>\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\rb", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\n\r\nb", "a\r\n\r\nb\r\n"},
        {"a\n", "a\r\n"},
        {"a\r\n\r\n", "a\r\n\r\n"},
        {"\n", "\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlLoadBytes(c.text), c.bytes) << c.text;
    }
}

TEST(HtmlLoadBytes, RowTextWithLoneLfReachesTheViewAsCrLf) {
    Rows rows{};
    rows[0] = SampleRow();
    // A lone LF in a row value reaches the loaded bytes as CR LF, with the text around it kept.
    rows[0].nick = "line1\nline2";
    const std::string bytes = HtmlLoadBytes(BuildListPage(rows, kIconBase));
    EXPECT_NE(bytes.find(">line1\r\nline2</a>"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 9), "</body>\r\n");
}

}  // namespace
}  // namespace velmora::view
