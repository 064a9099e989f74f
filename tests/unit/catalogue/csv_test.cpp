/*
 * Checks the product-list text helpers against fixed inputs. ParseCsv must split text into
 * TableRow records, each with the line it starts on. The value parsers must turn price, percentage
 * and count cells into integers, or into nothing when a cell is not a value. NormaliseHeader must
 * map the spelling variants of one caption to one key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/productimport.h"
#include "catalogue/table.h"

namespace velmora::server::catalogue {
namespace {

// Keeps only the cells of each row, so they can be compared apart from the line numbers, which the
// caller collects on their own.
std::vector<std::vector<std::string>> Cells(const std::vector<TableRow>& rows) {
    std::vector<std::vector<std::string>> cells;
    for (const TableRow& row : rows) {
        cells.push_back(row.cells);
    }
    return cells;
}

TEST(ProductListCsv, SplitsRecordsAndFields) {
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> cells;
        std::vector<std::int64_t> lines;
    };
    const std::vector<Case> cases = {
        {"a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}, {1, 2}},
        {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}, {1}},
        // A line break inside quotes stays in the field; the next record starts on line 3.
        {"\"two\nlines\",b\nc,d\n", {{"two\nlines", "b"}, {"c", "d"}}, {1, 3}},
        {"a,,\n,,\n\nb,\"\",c\n", {{"a", "", ""}, {"b", "", "c"}}, {1, 4}},
        {"a,b,\n", {{"a", "b", ""}}, {1}},
        {"\"q\"tail,b\n", {{"qtail", "b"}}, {1}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<TableRow> rows;
        std::string error;
        ASSERT_TRUE(ParseCsv(c.text, &rows, &error)) << c.text << ": " << error;
        EXPECT_EQ(Cells(rows), c.cells) << c.text;
        std::vector<std::int64_t> lines;
        for (const TableRow& row : rows) {
            lines.push_back(row.line);
        }
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(ProductListCsv, RefusesAQuoteThatNeverCloses) {
    std::vector<TableRow> rows;
    std::string error;
    EXPECT_FALSE(ParseCsv("a,b\n1,2\n3,\"open\nstill open\n", &rows, &error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

TEST(ProductListValues, ParsesPricesRatesAndCounts) {
    // Prices become whole cents, so 19.9 gives 1990. 12.345 gives 1235 and 12.344 gives 1234, so
    // the third decimal rounds with 5 going up. Yuan signs of either width and thousands commas
    // are accepted. A minus sign, a trailing unit, two points or a value past int64 gives nothing.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> prices = {
        {"5580.00", 558000},
        {"19.9", 1990},
        {"7", 700},
        {" 12.345 ", 1235},
        {"12.344", 1234},
        {"¥19.90", 1990},
        {"￥5", 500},
        {"1,299.00", 129900},
        {".5", 50},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-3", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12元", std::nullopt},
        {"99999999999999999999", std::nullopt}};
    for (const auto& [text, cents] : prices) {
        EXPECT_EQ(ParseYuanCents(text), cents) << text;
    }
    // Rates are kept in hundredths of a percent, so 5.6 gives 560. A percent sign of either width
    // may follow. 20000 is refused.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> rates = {
        {"5.60", 560}, {"5.6", 560},        {"30", 3000},       {"1.5%", 150},          {"20.00％", 2000},
        {"0", 0},      {"x", std::nullopt}, {"", std::nullopt}, {"20000", std::nullopt}};
    for (const auto& [text, hundredths] : rates) {
        EXPECT_EQ(ParsePercentHundredths(text), hundredths) << text;
    }
    // 万 multiplies by ten thousand, so 1.2万 gives 12000. A trailing plus is dropped, and a plain
    // fraction is not a count.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> counts = {
        {"1234", 1234},        {"0", 0}, {"1.2万", 12000}, {"3万", 30000}, {"100+", 100}, {"1.5", std::nullopt},
        {"many", std::nullopt}};
    for (const auto& [text, count] : counts) {
        EXPECT_EQ(ParseCount(text), count) << text;
    }
}

TEST(ProductListValues, HeaderVariantsCompareEqual) {
    // Brackets and colons of either width, spaces around the caption and a leading UTF-8 byte
    // order mark must all give the same key, and so must letter case. A caption without its
    // bracketed unit stays a different key.
    const std::string canonical = NormaliseHeader("商品价格(单位：元)");
    for (const char* variant :
         {"商品价格（单位：元）", "商品价格(单位:元)", " 商品价格 (单位:元)", "\xEF\xBB\xBF商品价格(单位：元)"}) {
        EXPECT_EQ(NormaliseHeader(variant), canonical) << variant;
    }
    EXPECT_EQ(NormaliseHeader("收入比率（％）"), NormaliseHeader("收入比率(%)"));
    EXPECT_EQ(NormaliseHeader("商品ID"), NormaliseHeader("商品id"));
    EXPECT_NE(NormaliseHeader("商品价格"), canonical);
}

}  // namespace
}  // namespace velmora::server::catalogue
