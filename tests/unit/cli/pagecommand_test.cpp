/*
 * Tests the page command by feeding it JSON rows on an in-memory standard input and checking its
 * exit code and both output streams. RunPage wraps RunPageCommand in string streams, so each test
 * sees exactly what was returned and printed. Expected pages are built from the view's fixture
 * files, so the command must write byte for byte what the view loads. Exit code 2 marks wrong
 * usage, 1 unreadable input and 0 a written page.
 */
#include "pagecommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testrows.h"
#include "view/htmlloadbytes.h"

namespace velmora::cli {
namespace {

struct CommandRun {
    int code;
    std::string out;
    std::string err;
};

CommandRun RunPage(const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunPageCommand(args, in, out, err);
    return {code, out.str(), err.str()};
}

// One row with markup in its title, a null num_iid and an unknown "extra" key; it must still
// render exactly as fixture item 0.
const char* const kSampleJson = R"([
  {"nick": "小店铺", "title": "<span class=h>连衣裙</span> 2024夏季新款", "price": "12.50",
   "pic_url": "http://img.example.com/bao/uploaded/i1/T1abc.jpg",
   "click_url": "http://s.click.example.com/t?e=zGU34&pid=mm_1_2_3&unid=0",
   "shop_click_url": "http://shop.example.com/t?e=abc&spm=1", "seller_credit_score": 6,
   "item_location": "浙江 杭州", "volume": "1234", "num_iid": null, "extra": "ignored"}
])";

TEST(PageCommand, WritesTheBytesTheViewLoads) {
    // Each layout name is paired with its head and item fixtures; the page is the head, one item,
    // then "</body>\r\n".
    for (const auto& [name, head, item] : {std::tuple{"list", "list_head.gbk", "list_item.gbk"},
                                           std::tuple{"big", "bigpictures_head.gbk", "bigpictures_item.gbk"}}) {
        const CommandRun run = RunPage({"--layout", name, "--icon-base", view::test::kIconBase}, kSampleJson);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, view::test::ReadFixture(head) + view::test::ItemFixtureAt(item, 0) + "</body>\r\n");
    }
}

TEST(PageCommand, UsesAtMostFortyRows) {
    std::string json = "[";
    // Builds 45 rows titled t0 to t44. Pictures are numbered from 0, so OnPic(39) is the 40th row
    // and OnPic(40) would be the 41st.
    for (int i = 0; i < 45; ++i) {
        json += std::string(i ? "," : "") + R"({"title":"t)" + std::to_string(i) + R"("})";
    }
    json += "]";
    const CommandRun run = RunPage({"--layout=big"}, json);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("OnPic(39)"), std::string::npos);
    EXPECT_EQ(run.out.find("OnPic(40)"), std::string::npos);
    // No --icon-base was given, so the credit icons come from the default base URL.
    EXPECT_NE(run.out.find(std::string(DefaultCreditIconBaseUrl()) + "newrank/"), std::string::npos);
}

TEST(PageCommand, ExitCodesForUsageAndInput) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int code;
    };
    // The first five cases are usage faults: no layout, a layout with no value, an unknown layout,
    // --icon-base with no value, and an unknown option. The next six are bad input: empty text, an
    // object instead of an array, a non-object element, a non-string title, and cut-off JSON. An
    // empty array is a valid page.
    const Case cases[] = {
        {{}, "[]", 2},
        {{"--layout"}, "[]", 2},
        {{"--layout", "grid"}, "[]", 2},
        {{"--layout", "list", "--icon-base"}, "[]", 2},
        {{"--layout", "list", "--bogus"}, "[]", 2},
        {{"--layout", "list"}, "", 1},
        {{"--layout", "list"}, "{\"title\":\"x\"}", 1},
        {{"--layout", "list"}, "[1]", 1},
        {{"--layout", "list"}, "[{\"title\":[\"x\"]}]", 1},
        {{"--layout", "list"}, "[{\"title\":true}]", 1},
        {{"--layout", "list"}, "[{\"title\":\"x\"", 1},
        {{"--layout", "list"}, "[]", 0},
    };
    for (const Case& c : cases) {
        const CommandRun run = RunPage(c.args, c.input);
        EXPECT_EQ(run.code, c.code) << c.input;
        // A failing run writes nothing to standard output and explains itself on standard error.
        if (c.code != 0) {
            EXPECT_TRUE(run.out.empty());
            EXPECT_FALSE(run.err.empty());
        }
    }
}

TEST(PageCommand, LayoutNames) {
    EXPECT_EQ(ParsePageLayout("list"), view::PageLayout::List);
    EXPECT_EQ(ParsePageLayout("big"), view::PageLayout::BigPictures);
    // Layout names are matched case-sensitively.
    EXPECT_EQ(ParsePageLayout("List"), std::nullopt);
}

}  // namespace
}  // namespace velmora::cli
