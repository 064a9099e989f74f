/*
 * Unit tests for the server's text helpers: keyword highlighting, FindWord, keyword splitting,
 * number parsing, money and XML/URL formatting, and log sanitising. Most tests walk a table of
 * cases and stream the input into each failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "platform/htmltext.h"
#include "platform/urltext.h"
#include "text/keywordtext.h"
#include "text/numbertext.h"
#include "text/requestlog.h"

namespace velmora::server {
namespace {

using platform::UrlComponentEncode;
using platform::XmlEscape;

// Matching ignores ASCII case but keeps the title's own spelling. Overlapping hits merge into one
// span: 女装 and 装手 in 女装手机 become one span over 女装手, and aa in aaa hits at offsets 0 and 1, so the
// whole of aaa is wrapped. No words or no match leaves the title unchanged.
TEST(HighlightWordsTest, WrapsEveryOccurrenceAndMergesOverlaps) {
    const std::string open = "<span class=H>";
    const std::string close = "</span>";
    struct Case {
        std::string title;
        std::vector<std::string> words;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"苹果手机 手机壳", {"手机"}, "苹果<span class=H>手机</span> <span class=H>手机</span>壳"},
        {"iPhone 15", {"iphone"}, "<span class=H>iPhone</span> 15"},
        {"女装手机", {"女装", "装手"}, "<span class=H>女装手</span>机"},
        {"aaa", {"aa"}, "<span class=H>aaa</span>"},
        {"无匹配", {"手机"}, "无匹配"},
        {"abc", {}, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HighlightWords(c.title, c.words, open, close), c.expected) << c.title;
    }
}

// FindWord stands in for string_view::find in the title checks and highlights, so it must
// give find's answer for every start: hits at either end, overlapping repeats, a last byte
// that recurs inside other characters (服 ends in 8D, as do other characters), a word
// longer than what is left, starts past the end, and a long title with several hits.
TEST(FindWordTest, GivesWhatFindGivesFromEveryStart) {
    struct Case {
        std::string text;
        std::string word;
    };
    const std::vector<Case> cases = {
        {"羽绒服男款羽绒服", "羽绒服"},
        {"服羽绒 羽绒裤 绒服", "羽绒服"},
        {"aaaa", "aa"},
        {"abcabc", "cab"},
        {"手机", "手机壳"},
        {"", "a"},
        {"x手机", "手机"},
        {"加厚羽绒服男款冬季外套中长款羽绒服女新款修身羽绒服", "羽绒服"},
        {std::string(40, 'a') + "ab" + std::string(17, 'b'), "ab"},
        {"手机x", "x"},
        {"\x8D\x8D服", "服"},
    };
    for (const Case& c : cases) {
        const std::string_view text = c.text;
        // The loop runs to size+1 so that starts at and beyond the end are also compared, where
        // find answers npos.
        for (std::size_t from = 0; from <= text.size() + 1; ++from) {
            EXPECT_EQ(FindWord(text, c.word, from), text.find(c.word, from))
                << c.text << " / " << c.word << " @" << from;
        }
    }
}

TEST(KeywordWordsTest, SplitsAtAsciiAndIdeographicSpaceAndFolds) {
    // Leading, trailing and repeated spaces leave no empty words, and ASCII is lowercased: IPhone
    // becomes iphone.
    EXPECT_EQ(SplitKeywordWords("  女装\xE3\x80\x80手机 IPhone "),
              (std::vector<std::string>{"女装", "手机", "iphone"}));
    EXPECT_TRUE(SplitKeywordWords(" \xE3\x80\x80 ").empty());
}

TEST(NumberParsingTest, AcceptsPlainDecimalsAndRefusesEverythingElse) {
    std::int64_t value = 0;
    // Yuan are scaled by 100: 5580 gives 558000 and 12.5 gives 1250.
    EXPECT_TRUE(ParseYuanToCents("5580", &value));
    EXPECT_EQ(value, 558000);
    EXPECT_TRUE(ParseYuanToCents("12.5", &value));
    EXPECT_EQ(value, 1250);
    EXPECT_TRUE(ParseYuanToCents("999999999", &value));
    EXPECT_EQ(value, 99999999900);
    // Refused: an empty string, a sign, a point without digits on both sides, more than two
    // decimals, an exponent, spaces, commas, hex, a full-width digit and a too-large amount.
    for (const char* bad : {"", "-1", "1.", ".5", "1.234", "1e5", " 1", "1,5", "0x10", "9999999999999", "１"}) {
        EXPECT_FALSE(ParseYuanToCents(bad, &value)) << bad;
    }
    // A leading minus is accepted but a plus is not. 9223372036854775808 is one past the int64
    // maximum, so overflow must fail rather than wrap.
    EXPECT_TRUE(ParseInt64("-42", &value));
    EXPECT_EQ(value, -42);
    for (const char* bad : {"", "-", "+1", "1 ", "99999999999999999999", "9223372036854775808", "1;DROP"}) {
        EXPECT_FALSE(ParseInt64(bad, &value)) << bad;
    }
}

TEST(FormattingTest, CentsAndEscaping) {
    // Always two decimals, with the sign before the yuan part: -150 gives -1.50.
    EXPECT_EQ(FormatCents(558000), "5580.00");
    EXPECT_EQ(FormatCents(5), "0.05");
    EXPECT_EQ(FormatCents(-150), "-1.50");
    EXPECT_EQ(XmlEscape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
    // Characters XML cannot carry are dropped and broken UTF-8 is replaced, so one bad title
    // never makes a whole reply unreadable.
    EXPECT_EQ(XmlEscape(std::string("a\x01\tb\xFFz", 6)), "a\tb\xEF\xBF\xBDz");
    // Space becomes %20 rather than +, and the slash and ampersand are encoded too.
    EXPECT_EQ(UrlComponentEncode("衣 橱/&"), "%E8%A1%A3%20%E6%A9%B1%2F%26");
}

TEST(LogSafeTest, EscapesEveryByteOutsidePrintableAsciiAndCapsTheLength) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // Bytes outside printable ASCII become \xHH with uppercase hex. The backslash is escaped too
    // (a\x41 becomes a\x5Cx41), so logged text cannot fake an escape, and CR/LF cannot start a
    // forged line. max counts input bytes, not output: abcd fits in 4, abcde becomes abcd..., and
    // three control bytes at max 2 keep two escapes before the ellipsis.
    const Case cases[] = {
        {"/taobao/tbk_items.php", 64, "/taobao/tbk_items.php"},
        {"", 8, ""},
        {"/a\r\nGET /forged 200", 64, "/a\\x0D\\x0AGET /forged 200"},
        {"\x1b[2J\t\x7f", 64, "\\x1B[2J\\x09\\x7F"},
        {std::string("\x00\x80\xff", 3), 64, "\\x00\\x80\\xFF"},
        {"a\\x41", 64, "a\\x5Cx41"},
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abcd..."},
        {"\x01\x02\x03", 2, "\\x01\\x02..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogSafe(c.text, c.max), c.expected) << c.expected;
    }
    // The last argument is scaled down by a thousand: 1500 prints as 1.5ms and 100 as 0.1ms. Each
    // line ends in a newline.
    EXPECT_EQ(RequestLogLine("GET", "/p\x1b", 404, 1500), "GET /p\\x1B 404 1.5ms\n");
    // An empty method or path is logged as "-", so the line keeps its field count.
    EXPECT_EQ(RequestLogLine("", "", 414, 100), "- - 414 0.1ms\n") << "refused before the request line";
}

}  // namespace
}  // namespace velmora::server
