/*
 * Unit tests for small text helpers: recognising http and https addresses, converting hex digits
 * both ways, percent-encoding URL components, splitting comma lists and strictly decoding UTF-8.
 * Each test feeds fixed inputs and compares them with literal expected values, and no state is
 * shared between tests.
 */
#include <gtest/gtest.h>

#include "platform/hextext.h"
#include "platform/textlist.h"
#include "platform/urltext.h"
#include "platform/utf8.h"

namespace velmora::platform {
namespace {

TEST(WebAddressTest, HttpOrHttpsInAnyCaseOnly) {
    for (const char* good : {"http://a", "https://a/b", "HTTP://A", "HtTpS://x"})
        EXPECT_TRUE(IsWebAddress(good)) << good;
    // Each bad case differs from a good one in a single detail: one slash short, another scheme, a
    // leading space, no scheme, or nothing after the slashes. So an empty host is refused as well
    // as a wrong prefix.
    for (const char* bad : {"", "http:/a", "ftp://a", "javascript:alert(1)", " http://a", "//a", "https:", "httpx://a",
                            "http://", "HTTPS://"}) {
        EXPECT_FALSE(IsWebAddress(bad)) << bad;
    }
}

TEST(HexTextTest, DigitsBothWaysAndDigestShape) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // The bad characters sit just outside each digit range in ASCII: '/' before '0', ':' after
    // '9', '@' before 'A', '`' before 'a', and 'g' or 'G' after 'f' or 'F'. An off-by-one range
    // check would show here.
    for (const char bad : {'g', 'G', '/', ':', '@', '`', ' '}) EXPECT_EQ(HexDigitValue(bad), -1) << bad;
    EXPECT_EQ(UpperHexDigit(11), 'B');
    EXPECT_EQ(LowerHexDigit(11), 'b');
    std::string out;
    // The high nibble comes first, then the low one, both in upper case: 0xA5 gives 10 → 'A' and
    // then 5 → '5'.
    AppendUpperHexByte(out, 0xA5);
    EXPECT_EQ(out, "A5");
    EXPECT_TRUE(IsLowerHex("0123456789abcdef", 16));
    EXPECT_FALSE(IsLowerHex("0123456789ABCDEF", 16));
    // The second argument is the length to check. A four-character string checked for five fails,
    // so the length must match as well as the digits.
    EXPECT_FALSE(IsLowerHex("0123", 5));
}

TEST(UrlTextTest, ComponentEncodingKeepsOnlyUnreservedBytes) {
    EXPECT_EQ(UrlComponentEncode("aZ09-_.~"), "aZ09-_.~");
    // '%' itself is encoded too; otherwise a literal "%25" in the input would decode back as "%"
    // and the round trip would break.
    EXPECT_EQ(UrlComponentEncode("a b&c=d/%"), "a%20b%26c%3Dd%2F%25");
    // Multibyte UTF-8 and reserved characters survive a round trip through encoding and decoding.
    EXPECT_EQ(PercentDecode(UrlComponentEncode("衣 橱/&+")), "衣 橱/&+");
}

TEST(TextListTest, CommaListsAsParametersCarryThem) {
    EXPECT_TRUE(SplitAt("", ',').empty());
    // Adjacent separators give an empty field between them and a trailing separator gives a
    // trailing empty field. An empty input gives no fields at all, not one empty field.
    EXPECT_EQ(SplitAt("a,,b,", ','), (std::vector<std::string_view>{"a", "", "b", ""}));
    // Empty entries and repeats are dropped, keeping first-seen order. Entries are not trimmed, so
    // " title" stays distinct from "title".
    EXPECT_EQ(SplitDistinctCommaList("nick,,title,nick, title"), (std::vector<std::string>{"nick", "title", " title"}));
    // Entries are trimmed before the emptiness test, so the whitespace-only entry is dropped along
    // with the empty one.
    EXPECT_EQ(SplitTrimmedCommaList(" 广东 ,, 深圳,  ,杭州"), (std::vector<std::string>{"广东", "深圳", "杭州"}));
}

TEST(Utf8Test, DecoderRefusesEveryIllFormedSequence) {
    struct Case {
        std::string bytes;
        std::size_t length;
        char32_t codePoint;
    };
    const Case cases[] = {
        {"a", 1, U'a'},
        {"\xC3\xA9", 2, U'\u00E9'},
        {"\xE6\x89\x8B", 3, U'\u624B'},
        {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"\xC0\xAF", 0, 0},          // overlong
        {"\xE0\x80\xAF", 0, 0},      // overlong
        {"\xED\xA0\x80", 0, 0},      // surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xE6\x89", 0, 0},          // cut short
        {"\x80", 0, 0},              // stray continuation
    };
    for (const Case& c : cases) {
        char32_t cp = 0;
        // A return of 0 means the sequence was refused. The code point is compared only when a
        // length came back, since cp is not checked after a refusal.
        EXPECT_EQ(DecodeUtf8(c.bytes, 0, &cp), c.length) << c.bytes;
        if (c.length != 0) {
            EXPECT_EQ(cp, c.codePoint);
        }
    }
    // The invalid byte becomes U+FFFD and decoding resumes at the next byte, so the three-byte
    // character after it still comes out whole.
    EXPECT_EQ(DecodeCodePoints("a\xFF\xE6\x89\x8B"), (std::vector<char32_t>{U'a', 0xFFFD, U'\u624B'}));
}

}  // namespace
}  // namespace velmora::platform
