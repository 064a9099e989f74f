/*
 * Covers the step from the search form to a request. QueryText joins the form's values and the
 * page into one text, and QueryFingerprint digests that text to tell queries apart. CaptureQuery
 * maps the form's indexes through the form tables into a search condition. Smaller helpers trim
 * keywords, keep the keyword history and list categories from a category reply. A tab holds a
 * form, view mode, page and fingerprint, and FormOfTab gives the form back.
 */
#include "shell/searchquery.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shell/formtables.h"
#include "shell/tabs.h"

namespace velmora::shell {
namespace {

// The base keeps its trailing slash; request URLs are this base followed directly by the service
// path.
constexpr const char* kBase = "http://svc.test/root/";
constexpr const char* kPid = "mm_1_2_3";

// The form's start values with the keyword abc, "所有类目", prices 0 and 999999999, sort 0, credits 4
// and 19, location 0, no guarantee.
SearchForm ExampleForm() {
    SearchForm form;
    form.keyword = "abc";
    form.cat_index = 0;
    form.cat_caption = "所有类目";
    form.cat_id = 0;
    form.price_from = "0";
    form.price_to = "999999999";
    form.sort_index = 0;
    form.credit_from = 4;
    form.credit_to = 19;
    form.area_index = 0;
    form.guarantee = false;
    return form;
}

// Computed apart from the program: printf '%s' 'abc所有类目09999999990419001' | md5sum
constexpr const char* kExampleFingerprint = "94c2b23315abdb2c2cea8c9809546ea6";
// printf '%s' 'abc所有类目09999999990419011' | md5sum
constexpr const char* kExampleGuaranteedFingerprint = "c5f59f48af541d15937bf5379edd0511";

// Traced: abc, the caption, prices 0 and 999999999, sort 0, credits 4 and 19, area 0, guarantee 0
// and page 1, joined with no separators.
TEST(QueryText, StartValuesWithKeyword) { EXPECT_EQ(QueryText(ExampleForm(), 1), "abc所有类目09999999990419001"); }

TEST(QueryText, NegativeNumbersAndEmptyTexts) {
    SearchForm form;
    form.sort_index = -1;
    form.credit_from = 12;
    form.credit_to = -3;
    form.area_index = 62;
    form.guarantee = true;
    // A default form leaves keyword, caption and prices empty, so only the numbers show: -1, 12,
    // -3, 62, guarantee as 1, then page -7.
    EXPECT_EQ(QueryText(form, -7), "-112-3621-7");
}

// The expected value is the md5sum of the query text, so the fingerprint is that digest in
// lower-case hex.
TEST(QueryFingerprint, StartValuesMatchIndependentMd5) {
    EXPECT_EQ(QueryFingerprint(ExampleForm(), 1), kExampleFingerprint);
}

TEST(QueryFingerprint, GuaranteeIsTheNinthValue) {
    SearchForm form = ExampleForm();
    form.guarantee = true;
    EXPECT_EQ(QueryText(form, 1), "abc所有类目09999999990419011");
    EXPECT_EQ(QueryFingerprint(form, 1), kExampleGuaranteedFingerprint);
    EXPECT_NE(QueryFingerprint(form, 1), QueryFingerprint(ExampleForm(), 1));
}

TEST(QueryFingerprint, PageIsPartOfIt) {
    EXPECT_NE(QueryFingerprint(ExampleForm(), 1), QueryFingerprint(ExampleForm(), 3));
}

// Category index and id are not in the query text, so changing them keeps the fingerprint;
// changing the caption does not.
TEST(QueryFingerprint, CategoryCaptionCountsNotItsId) {
    SearchForm other = ExampleForm();
    other.cat_id = 16;
    other.cat_index = 3;
    EXPECT_EQ(QueryFingerprint(other, 1), kExampleFingerprint);
    other.cat_caption = "女装";
    EXPECT_NE(QueryFingerprint(other, 1), kExampleFingerprint);
}

TEST(QueryFingerprint, ViewModeIsNotPartOfIt) {
    // The view mode lives in the tab, not in the query: two tabs of one form that differ
    // only in view mode give back the same form and so the same fingerprint.
    const TAB list = NewTab(ExampleForm(), 0, 1, kExampleFingerprint);
    // Both tabs share form, page and fingerprint and differ only in view mode, 0 against 1.
    const TAB pictures = NewTab(ExampleForm(), 1, 1, kExampleFingerprint);
    SearchForm fromList = FormOfTab(list);
    SearchForm fromPictures = FormOfTab(pictures);
    // Captions are set alike on both forms before fingerprinting, so the check rests on the fields
    // the tab gives back.
    fromList.cat_caption = fromPictures.cat_caption = "所有类目";
    EXPECT_EQ(QueryFingerprint(fromList, list.page), kExampleFingerprint);
    EXPECT_EQ(QueryFingerprint(fromPictures, pictures.page), kExampleFingerprint);
}

TEST(CaptureQuery, ExampleFields) {
    // cat_id 0 becomes cid "0" and page 1 becomes "1". Sort 0 and credits 4 and 19 map through the
    // tables to commissionVolume_desc, 5heart and 5goldencrown. A false guarantee becomes an empty
    // value.
    const service::Tbk_Items_Cond cond = CaptureQuery(ExampleForm(), 1, kBase, kPid);
    service::Tbk_Items_Cond expected;
    expected.cid = "0";
    expected.pid = kPid;
    expected.area = "";
    expected.url = "http://svc.test/root/taobao/tbk_items.php";
    expected.sort = "commissionVolume_desc";
    expected.keyword = "abc";
    expected.start_price = "0";
    expected.end_price = "999999999";
    expected.page_no = "1";
    expected.start_credit = "5heart";
    expected.end_credit = "5goldencrown";
    expected.guarantee = "";
    EXPECT_EQ(cond, expected);
}

TEST(CaptureQuery, EveryConditionFromTheForm) {
    SearchForm form;
    form.keyword = " 连衣裙 ";
    form.cat_index = 2;
    form.cat_caption = "女装";
    form.cat_id = 16;
    // The start price is above the end, and likewise for credits; the captured values keep that
    // order without swapping.
    form.price_from = "500";
    form.price_to = "100";
    form.sort_index = 3;
    form.credit_from = 14;
    form.credit_to = 5;
    form.area_index = 2;
    form.guarantee = true;
    // cat_id 16 becomes "16" and area index 2 the city list of the 珠三角 group. Sort 3 gives
    // credit_desc, credits 14 and 5 give 5crown and 1diamond, and guarantee true the text "true".
    const service::Tbk_Items_Cond cond = CaptureQuery(form, 37, kBase, kPid);
    EXPECT_EQ(cond.cid, "16");
    EXPECT_EQ(cond.pid, kPid);
    EXPECT_EQ(cond.area, "广州,深圳,中山,珠海,佛山,东莞,惠州");
    EXPECT_EQ(cond.url, "http://svc.test/root/taobao/tbk_items.php");
    EXPECT_EQ(cond.sort, "credit_desc");
    EXPECT_EQ(cond.keyword, " 连衣裙 ");  // unchanged: tidying is NormaliseQuery's
    EXPECT_EQ(cond.start_price, "500");   // texts as they are: a page turn does not tidy
    EXPECT_EQ(cond.end_price, "100");
    EXPECT_EQ(cond.page_no, "37");
    EXPECT_EQ(cond.start_credit, "5crown");
    EXPECT_EQ(cond.end_credit, "1diamond");
    EXPECT_EQ(cond.guarantee, "true");
    // Never set.
    EXPECT_EQ(cond.auto_send, "");
    EXPECT_EQ(cond.start_commissionNum, "");
    EXPECT_EQ(cond.end_commissionNum, "");
    EXPECT_EQ(cond.start_commissionRate, "");
    EXPECT_EQ(cond.end_commissionRate, "");
}

TEST(CaptureQuery, AreaValuesOfGroupsAndPlaces) {
    SearchForm form = ExampleForm();
    // Group entries send their comma-joined value; place entries from index 5 send their own text.
    form.area_index = 1;
    EXPECT_EQ(CaptureQuery(form, 1, kBase, kPid).area, "江苏,浙江,上海");
    form.area_index = 4;
    EXPECT_EQ(CaptureQuery(form, 1, kBase, kPid).area, area_values[4].value);
    form.area_index = 35;
    EXPECT_EQ(CaptureQuery(form, 1, kBase, kPid).area, "东莞");
    form.area_index = 62;
    EXPECT_EQ(CaptureQuery(form, 1, kBase, kPid).area, "浙江");
}

TEST(CaptureQuery, EverySortKey) {
    SearchForm form = ExampleForm();
    for (int i = 0; i < 5; ++i) {
        form.sort_index = i;
        EXPECT_EQ(CaptureQuery(form, 1, kBase, kPid).sort, sort_keys[static_cast<std::size_t>(i)].key);
    }
}

struct TrimCase {
    const char* name;
    std::string input;
    std::string expected;
};
// Lets the test framework print a case by its name instead of its raw bytes.
void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class TrimKeywordCases : public ::testing::TestWithParam<TrimCase> {};

// Only the ends are trimmed, and only of bytes up to space, which includes control bytes and NUL.
// 0x7F and the three bytes of a full-width space are kept.
TEST_P(TrimKeywordCases, Trims) { EXPECT_EQ(TrimKeyword(GetParam().input), GetParam().expected); }

// The control case passes its length, 10, because the embedded zero byte would end the literal
// early. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Table, TrimKeywordCases,
    ::testing::Values(TrimCase{"TwoSpacesAbcSpace", "  abc ", "abc"}, TrimCase{"SpacesOnly", "     ", ""},
                      TrimCase{"Empty", "", ""}, TrimCase{"Tabs", "\tabc\t\t", "abc"},
                      TrimCase{"ControlCharacters", std::string("\x01\x1f\r\nabc\x7f\x00 ", 10), "abc\x7f"},
                      TrimCase{"InnerSpacesStay", " a b\tc ", "a b\tc"},
                      TrimCase{"FullWidthSpaceKept",
                               "\xe3\x80\x80"
                               "abc\xe3\x80\x80",
                               "\xe3\x80\x80"
                               "abc\xe3\x80\x80"},
                      TrimCase{"FullWidthSpaceInsideSpaces", " \xe3\x80\x80 ", "\xe3\x80\x80"},
                      TrimCase{"ChineseKeyword", "  连衣裙 ", "连衣裙"}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// The return value tells whether the keyword was appended; an exact repeat leaves the list
// unchanged.
TEST(AddKeywordHistory, SameKeywordTwiceAddsOne) {
    std::vector<std::string> history;
    EXPECT_TRUE(AddKeywordHistory(history, "abc"));
    EXPECT_FALSE(AddKeywordHistory(history, "abc"));
    EXPECT_EQ(history, (std::vector<std::string>{"abc"}));
}

TEST(AddKeywordHistory, CaseSensitive) {
    std::vector<std::string> history;
    AddKeywordHistory(history, "abc");
    // Comparison is byte-exact, so a keyword differing only in case is a new entry.
    EXPECT_TRUE(AddKeywordHistory(history, "ABC"));
    EXPECT_EQ(history, (std::vector<std::string>{"abc", "ABC"}));
}

TEST(AddKeywordHistory, EmptyIgnored) {
    std::vector<std::string> history;
    EXPECT_FALSE(AddKeywordHistory(history, ""));
    EXPECT_TRUE(history.empty());
}

TEST(AddKeywordHistory, AppendsAtTheEndNeverReorders) {
    std::vector<std::string> history{"x", "y"};
    // An existing keyword is not moved; a new one goes at the end.
    EXPECT_FALSE(AddKeywordHistory(history, "x"));
    EXPECT_TRUE(AddKeywordHistory(history, "z"));
    EXPECT_EQ(history, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(CategoryCondition, TopLevelUnderTheBase) {
    // The category condition asks for the top level: parent_cid "0" and no cids.
    const service::Tb_Itemcats_Cond cond = CategoryCondition(kBase, kPid);
    EXPECT_EQ(cond.pid, kPid);
    EXPECT_EQ(cond.url, "http://svc.test/root/taobao/tb_itemcats.php");
    EXPECT_EQ(cond.parent_cid, "0");
    EXPECT_EQ(cond.cids, "");
}

// A reply whose rows 0 .. count-1 are categories "name<i>" with cid 1000+i.
service::ATb_Itemcats_Info Reply(std::size_t count) {
    // Rows past count keep empty cids, which end a listing; the size check stops count from
    // running past the array.
    service::ATb_Itemcats_Info rows{};
    for (std::size_t i = 0; i < count && i < rows.size(); ++i) {
        rows[i].cid = std::to_string(1000 + i);
        rows[i].name = "name" + std::to_string(i);
    }
    return rows;
}

TEST(CategoryEntriesFromReply, RowZeroNeverListed) {
    service::ATb_Itemcats_Info rows{};
    rows[0] = {"1", "A", "", "", "", ""};
    rows[1] = {"2", "B", "", "", "", ""};
    rows[2] = {"3", "C", "", "", "", ""};
    // Row 0 is skipped though it has a cid, so listing starts at row 1.
    EXPECT_EQ(CategoryEntriesFromReply(rows), (std::vector<CategoryEntry>{{"B", 2}, {"C", 3}}));
}

TEST(CategoryEntriesFromReply, HiddenCategorySkippedInReplyOrder) {
    service::ATb_Itemcats_Info rows = Reply(6);
    // Only the exact cid 2813 is dropped, and later rows follow in reply order.
    rows[3].cid = "2813";
    const std::vector<CategoryEntry> expected{{"name1", 1001}, {"name2", 1002}, {"name4", 1004}, {"name5", 1005}};
    EXPECT_EQ(CategoryEntriesFromReply(rows), expected);
}

TEST(CategoryEntriesFromReply, EmptyCidEndsTheList) {
    service::ATb_Itemcats_Info rows = Reply(10);
    // Rows 6 to 9 still have cids, but nothing after the empty one is read.
    rows[5].cid = "";
    const std::vector<CategoryEntry> expected{{"name1", 1001}, {"name2", 1002}, {"name3", 1003}, {"name4", 1004}};
    EXPECT_EQ(CategoryEntriesFromReply(rows), expected);
}

TEST(CategoryEntriesFromReply, AtMostRowsOneToSeventy) {
    // Reading stops after row 70, so rows 1 to 70 give 70 entries, cids 1001 to 1070.
    const std::vector<CategoryEntry> entries = CategoryEntriesFromReply(Reply(100));
    ASSERT_EQ(entries.size(), 70u);
    EXPECT_EQ(entries.front(), (CategoryEntry{"name1", 1001}));
    EXPECT_EQ(entries.back(), (CategoryEntry{"name70", 1070}));
    // A full reply of 101 rows gives the same.
    EXPECT_EQ(CategoryEntriesFromReply(Reply(101)), entries);
}

TEST(CategoryEntriesFromReply, ExactlySeventyAfterASkip) {
    // Skipping "2813" does not reach further than row 70.
    service::ATb_Itemcats_Info rows = Reply(100);
    // Row 10 is skipped, so rows 1 to 70 give 69 entries, still ending at 1070.
    rows[10].cid = "2813";
    const std::vector<CategoryEntry> entries = CategoryEntriesFromReply(rows);
    EXPECT_EQ(entries.size(), 69u);
    EXPECT_EQ(entries.back().id, 1070);
}

TEST(CategoryEntriesFromReply, EmptyReplyGivesNothing) {
    EXPECT_TRUE(CategoryEntriesFromReply(service::ATb_Itemcats_Info{}).empty());
    // Reply(1) fills only row 0, which is never listed.
    EXPECT_TRUE(CategoryEntriesFromReply(Reply(1)).empty());
}

TEST(CategoryEntriesFromReply, NonDecimalCidSkipped) {
    service::ATb_Itemcats_Info rows{};
    // Of these, only 12, 2147483647, 16 and 028130 pass. Signs, spaces, fractions, hex and values
    // above 2147483647 are skipped. A leading zero is allowed, so 028130 gives 28130, not 2813.
    // Rows from 15 on are empty and end the list.
    const char* cids[] = {"root",       "12",          "abc",        "1.5", " 7",     "7 ",    "+8", "0x10",
                          "2147483648", "99999999999", "2147483647", "16",  "028130", "2813 ", "-5"};
    for (std::size_t i = 0; i < std::size(cids); ++i) {
        rows[i].cid = cids[i];
        rows[i].name = "n" + std::to_string(i);
    }
    const std::vector<CategoryEntry> expected{{"n1", 12}, {"n10", 2147483647}, {"n11", 16}, {"n12", 28130}};
    EXPECT_EQ(CategoryEntriesFromReply(rows), expected);
}

TEST(CategoryEntriesFromReply, NameKeptAsIs) {
    service::ATb_Itemcats_Info rows{};
    // The name is kept unchanged, slashes included, and only cid and name make up the entry.
    rows[1] = {"50010788", "彩妆/香水/美妆工具", "normal", "true", "1", "0"};
    EXPECT_EQ(CategoryEntriesFromReply(rows), (std::vector<CategoryEntry>{{"彩妆/香水/美妆工具", 50010788}}));
}

}  // namespace
}  // namespace velmora::shell
