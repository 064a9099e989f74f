/*
 * Tests IsValidUtf8, the strict Utf8ToGbk and GbkToUtf8, which return nullopt for anything they
 * cannot convert, ConvertCharset between named charsets, and Utf8ToGbkWithReferences, which never
 * fails. That last function writes a decimal character reference for each code point GBK lacks and
 * '&#65533;' for each byte of an invalid sequence. It is checked against the strict conversion for
 * every BMP character and on a page long enough to grow its buffers.
 */
#include "platform/textcodec.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsTheRest) {
    struct Case {
        std::string text;
        bool valid;
    };
    // An embedded NUL counts as valid, and each rejected case fails on its own.
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},  // 中文
        {"\xF0\x9F\x98\x80", true},          // U+1F600
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {std::string("a\0b", 3), true},
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xF0\x80\x80\xAF", false},  // overlong, four bytes
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xFF", false},
        {"\x80", false},          // stray continuation byte
        {"\xE4\xB8", false},      // cut short
        {"\xE4\x41\xAD", false},  // ASCII inside a sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

TEST(Utf8ToGbkWithReferences, ConvertsAndReferencesWhatGbkLacks) {
    struct Case {
        std::string utf8;
        std::string gbk;
    };
    // '&#65533;' appears once per rejected byte: two for the two-byte overlong form, three for the
    // surrogate, and two for a sequence cut after two bytes. The bytes that follow still convert
    // normally.
    const Case cases[] = {
        {"", ""},
        {"<td class=\"a\">x</td>", "<td class=\"a\">x</td>"},
        {"\xEF\xBF\xA5", "\xA3\xA4"},                      // ￥
        {"\xE5\xAE\x8B\xE4\xBD\x93", "\xCB\xCE\xCC\xE5"},  // 宋体
        {"\xE9\x95\x95", "\xE9\x46"},                      // 镕: GBK only, not GB2312
        {"a\xF0\x9F\x98\x80"
         "b",
         "a&#128512;b"},  // emoji
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "&#128512;&#128512;"},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80\xE6\x96\x87", "\xD6\xD0&#128512;\xCE\xC4"},
        {"\xE4\xB8\xAD\xFF\xE6\x96\x87", "\xD6\xD0&#65533;\xCE\xC4"},  // invalid byte
        {"\xC0\xAF", "&#65533;&#65533;"},                              // overlong
        {"\xED\xA0\x80x", "&#65533;&#65533;&#65533;x"},                // surrogate
        {"\xE4\xB8\xAD\xE4\xB8", "\xD6\xD0&#65533;&#65533;"},          // cut short at the end
        {"\xE4\xB8"
         "abc",
         "&#65533;&#65533;abc"},  // cut short by ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToGbkWithReferences(c.utf8), c.gbk) << testing::PrintToString(c.utf8);
    }
}

TEST(Utf8ToGbkWithReferences, LargePageRoundTrips) {
    // Long runs exercise the bulk path and its buffer growth; every character here is in GBK.
    std::string page;
    std::string expected;
    // 2000 rows give a page long enough for the bulk path. It must survive a round trip through
    // GbkToUtf8, and the strict conversion must give the same bytes, since nothing here needs a
    // reference.
    for (int i = 0; i < 2000; ++i) {
        page += "<tr><td>\xE4\xB8\xAD\xE6\x96\x87\xE5\x95\x86\xE5\x93\x81 " + std::to_string(i) + "</td></tr>\n";
    }
    const std::string gbk = Utf8ToGbkWithReferences(page);
    EXPECT_EQ(GbkToUtf8(gbk), std::optional<std::string>(page));
    EXPECT_EQ(Utf8ToGbk(page), std::optional<std::string>(gbk));
}

// Encodes without checking the range, so callers skip surrogates themselves. For example, 0xE9 is
// below 0x800, which gives 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9.
std::string EncodeUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

TEST(Utf8ToGbkWithReferences, AgreesWithIconvOnEveryCharacter) {
    // Each character alone through the strict conversion, against the same character
    // through the page conversion: they must agree wherever GBK has the character.
    int mismatches = 0;
    // Surrogates are skipped because they have no valid UTF-8 form. Only the first five mismatches
    // are reported, to keep the output short.
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        const std::string utf8 = EncodeUtf8(cp);
        const std::optional<std::string> strict = Utf8ToGbk(utf8);
        // The expected output is the strict conversion when GBK has the character, and the decimal
        // reference otherwise.
        const std::string expected = strict ? *strict : "&#" + std::to_string(static_cast<unsigned>(cp)) + ";";
        if (Utf8ToGbkWithReferences(utf8) != expected && ++mismatches <= 5) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Above the BMP only the highest code point is checked: 0x10FFFF is 1114111.
    EXPECT_EQ(Utf8ToGbkWithReferences(EncodeUtf8(0x10FFFF)), "&#1114111;");
}

TEST(CharsetConversion, StrictConversionsFailInsteadOfGuessing) {
    EXPECT_EQ(Utf8ToGbk("\xE4\xB8\xAD\xE6\x96\x87"), std::optional<std::string>("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(Utf8ToGbk("\xF0\x9F\x98\x80"), std::nullopt);  // GBK has no emoji
    EXPECT_EQ(Utf8ToGbk("\xC0\xAF"), std::nullopt);
    EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE\xC4"), std::optional<std::string>("\xE4\xB8\xAD\xE6\x96\x87"));
    EXPECT_EQ(GbkToUtf8("ok\xD6"), std::nullopt);  // lead byte without its trail byte
    EXPECT_EQ(GbkToUtf8(""), std::optional<std::string>(""));
    // Arguments are text, source charset and target charset. An unknown charset name gives nullopt
    // instead of an exception or an empty string.
    EXPECT_EQ(ConvertCharset("abc", "NO-SUCH-CHARSET", "UTF-8"), std::nullopt);
    EXPECT_EQ(ConvertCharset("\xE4\xB8\xAD", "UTF-8", "UTF-16BE"), std::optional<std::string>("\x4E\x2D"));
    EXPECT_EQ(ConvertCharset("\x81\x30\x81\x30", "GB18030", "UTF-8"), std::optional<std::string>("\xC2\x80"));
}

}  // namespace
}  // namespace velmora::platform
