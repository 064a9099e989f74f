/*
 * Checks that building the result page turns hostile field text into harmless output. The main
 * test builds one page from a harmless row and then rebuilds it once for each row field and each
 * hostile text. It compares the tags each page contains, using the `TagsOf` tokenizer. It also
 * checks that `span` elements balance, that every `href` or `src` address is a web address, and
 * that no second script element appears. Tables of cases then pin down the exact output of
 * `SafeTitle`, `PlainTitle`, `EscapeText` and `SafeUrl`.
 */
#include "view/htmlsafety.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "safetycorpus.h"
#include "testrows.h"
#include "view/resultpage.h"

namespace velmora::view {
namespace {

// Works one byte at a time. The cast to unsigned char keeps `std::tolower` defined for the bytes
// of UTF-8 text such as 手机, whose values are negative as `char`.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// For `<a class=x href="u">`, `shape` is "a class href" and `addresses` holds "u". Other attribute
// values are dropped, so different texts in them give the same shape.
struct Tag {
    std::string shape;                   // name and attribute names, lower case
    std::vector<std::string> addresses;  // values of href and src
};

// A small tokenizer in the way an HTML parser reads tags: "<" followed by a letter, "/"
// or "!" opens one; attribute values may be quoted. Text between tags is skipped, so a
// page that shows a hostile text as text has the same tags as a page with a harmless text.
std::vector<Tag> TagsOf(const std::string& page) {
    std::vector<Tag> tags;
    std::size_t i = 0;
    while ((i = page.find('<', i)) != std::string::npos) {
        // A "<" that is not followed by a letter, "/" or "!" is text, not a tag. An example is the
        // "<2" in "1<2".
        if (i + 1 >= page.size() ||
            !(std::isalpha(static_cast<unsigned char>(page[i + 1])) || page[i + 1] == '/' || page[i + 1] == '!')) {
            ++i;
            continue;
        }
        ++i;
        Tag tag;
        std::size_t start = i;
        // The tag name runs up to a space or ">". For example, "</span>" gives the name "/span".
        while (i < page.size() && !std::isspace(static_cast<unsigned char>(page[i])) && page[i] != '>') {
            ++i;
        }
        tag.shape = Lower(page.substr(start, i - start));
        while (i < page.size() && page[i] != '>') {
            // A "/" between attributes is skipped, so both "<br/>" and "<br />" give the shape
            // "br".
            if (std::isspace(static_cast<unsigned char>(page[i])) || page[i] == '/') {
                ++i;
                continue;
            }
            start = i;
            while (i < page.size() && page[i] != '=' && page[i] != '>' &&
                   !std::isspace(static_cast<unsigned char>(page[i]))) {
                ++i;
            }
            const std::string name = Lower(page.substr(start, i - start));
            tag.shape += ' ' + name;
            if (i < page.size() && page[i] == '=') {
                ++i;
                std::string value;
                if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
                    const char quote = page[i++];
                    start = i;
                    i = page.find(quote, i);
                    value = page.substr(start, i - start);
                    ++i;
                } else {
                    start = i;
                    while (i < page.size() && page[i] != '>' && !std::isspace(static_cast<unsigned char>(page[i]))) {
                        ++i;
                    }
                    value = page.substr(start, i - start);
                }
                // Only these two attributes are collected, because they carry the addresses a
                // browser follows or loads.
                if (name == "href" || name == "src") {
                    tag.addresses.push_back(value);
                }
            }
        }
        tags.push_back(tag);
    }
    return tags;
}

// The highlight markup a title may keep; its number varies with the title, so the shape
// comparison leaves it out and checks balance instead.
bool IsHighlight(const std::string& shape) {
    // For example, `<span class=H>` reduces to "span class" and `<B>` reduces to "b". A span with
    // any other attribute keeps a different shape and stays in the comparison.
    return shape == "span class" || shape == "/span" || shape == "b" || shape == "/b";
}

std::vector<std::string> ShapesWithoutHighlight(const std::vector<Tag>& tags) {
    std::vector<std::string> shapes;
    for (const Tag& tag : tags) {
        if (!IsHighlight(tag.shape)) {
            shapes.push_back(tag.shape);
        }
    }
    return shapes;
}

// The page is built in each layout, with the harmless row and icon base as the reference.
// `PutHostile` may put the hostile text into the icon base instead of the row.
TEST(PageSafety, HostileTextInAnyFieldAddsNoTagAttributeOrScriptAddress) {
    test::Rows harmlessRows{};
    harmlessRows[0] = test::SampleRow();
    for (const PageLayout layout : {PageLayout::List, PageLayout::BigPictures}) {
        const auto expectedShapes =
            ShapesWithoutHighlight(TagsOf(BuildResultPageText(layout, harmlessRows, test::kIconBase)));
        for (const test::RowField field : test::kAllRowFields) {
            for (const char* hostile : test::kHostileTexts) {
                test::Rows rows = harmlessRows;
                std::string iconBase = test::kIconBase;
                test::PutHostile(field, hostile, rows[0], iconBase);
                const std::string page = BuildResultPageText(layout, rows, iconBase);
                const auto tags = TagsOf(page);
                SCOPED_TRACE(std::string(test::FieldName(field)) + " <- " + hostile);
                EXPECT_EQ(ShapesWithoutHighlight(tags), expectedShapes);
                // Counts nesting across the whole page: +1 for each kept span opener and -1 for
                // each closer. A title left unclosed or closed twice would leave a nonzero count.
                int openSpans = 0;
                for (const Tag& tag : tags) {
                    openSpans += tag.shape == "span class" ? 1 : tag.shape == "/span" ? -1 : 0;
                    for (const std::string& address : tag.addresses) {
                        const std::string lower = Lower(address);
                        // Accepts an empty address, an http(s) address, or just one of the two
                        // icon suffixes. None of these carries a scheme of its own.
                        EXPECT_TRUE(lower.empty() || lower.starts_with("http://") || lower.starts_with("https://") ||
                                    lower == "_b.jpg" || lower == "_sum.jpg")
                            << address;
                    }
                }
                EXPECT_EQ(openSpans, 0);
                // The check passes when "<script" occurs at most once after position 0. With one
                // occurrence at position p, `find` from 1 and `rfind` both return p; with two,
                // they return different positions.
                EXPECT_EQ(Lower(page).find("<script", 1), Lower(page).rfind("<script")) << "a second script element";
            }
        }
    }
}

// Only `span` with a single `class` attribute and `b` are kept, in any letter case and with any
// quoting. An unclosed one is closed at the end, as "<b>x" becomes "<b>x</b>". A stray closer, a
// bare `<span>`, or a span with extra attributes is escaped whole. `PlainTitle` drops the kept
// markup and leaves everything else as the raw text.
TEST(PageSafety, TitleKeepsHighlightMarkupAndEscapesTheRest) {
    // `plain`: the same title as text, without the markup the page keeps.
    struct Case {
        const char* title;
        const char* kept;
        const char* plain;
    };
    const Case cases[] = {
        {"<span class=h>abc</span>", "<span class=h>abc</span>", "abc"},
        {"<SPAN CLASS=\"H\">a</SPAN> b", "<SPAN CLASS=\"H\">a</SPAN> b", "a b"},
        {"<span class='hl-2'>a</span>", "<span class='hl-2'>a</span>", "a"},
        {"<b>a</b><B>b</B>", "<b>a</b><B>b</B>", "ab"},
        {"<span class=h><b>a</b></span>", "<span class=h><b>a</b></span>", "a"},
        {"plain 100% cotton", "plain 100% cotton", "plain 100% cotton"},
        {"<span class=h>open", "<span class=h>open</span>", "open"},
        {"<b>x", "<b>x</b>", "x"},
        {"x</span>", "x&lt;/span&gt;", "x</span>"},
        {"<b>x</span></b>", "<b>x&lt;/span&gt;</b>", "x</span>"},
        {"<span>x</span>", "&lt;span&gt;x&lt;/span&gt;", "<span>x</span>"},
        {"<span class=h onclick=f()>x</span>", "&lt;span class=h onclick=f()&gt;x&lt;/span&gt;",
         "<span class=h onclick=f()>x</span>"},
        {"<br>", "&lt;br&gt;", "<br>"},
        {"a & b \"c\" 'd' > e", "a &amp; b &quot;c&quot; &#39;d&#39; &gt; e", "a & b \"c\" 'd' > e"},
        {"<script>f()</script>", "&lt;script&gt;f()&lt;/script&gt;", "<script>f()</script>"},
        {"1<2<span class=H>红</span>", "1&lt;2<span class=H>红</span>", "1<2红"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeTitle(c.title), c.kept) << c.title;
        EXPECT_EQ(PlainTitle(c.title), c.plain) << c.title;
    }
}

// Only & < > " and ' are replaced, with named entities and &#39; for the single quote. Digits and
// non-ASCII text pass through byte for byte.
TEST(PageSafety, TextIsEscapedAndOrdinaryTextUnchanged) {
    EXPECT_EQ(EscapeText("12.50"), "12.50");
    EXPECT_EQ(EscapeText("浙江 杭州"), "浙江 杭州");
    EXPECT_EQ(EscapeText("<a href='x'>\"&"), "&lt;a href=&#39;x&#39;&gt;&quot;&amp;");
}

TEST(PageSafety, OnlyWebAddressesAreKeptWithBreakingBytesEncoded) {
    struct Case {
        const char* url;
        const char* safe;
    };
    const Case cases[] = {
        {"http://s.click.example.com/t?e=a%2Bb&pid=mm_1_2_3", "http://s.click.example.com/t?e=a%2Bb&pid=mm_1_2_3"},
        {"HTTPS://example.com/a=b", "HTTPS://example.com/a=b"},
        {"http://x/a b\"c<d>e\\f", "http://x/a%20b%22c%3Cd%3Ee%5Cf"},
        {"http://x/\ta\nb", "http://x/%09a%0Ab"},
        {"http://x/'q'", "http://x/'q'"},
        {"javascript:alert(1)", ""},
        {"data:text/html,x", ""},
        {"//example.com/x", ""},
        {"/relative/x.jpg", ""},
        {"ftp://example.com/x", ""},
        {"http:/x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeUrl(c.url), c.safe) << c.url;
    }
}

}  // namespace
}  // namespace velmora::view
