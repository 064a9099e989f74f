#include <gtest/gtest.h>

#include "httpd/httpserver.h"

namespace velmora::httpd {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(PercentDecode, DecodesAndRejects) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"", std::string()},
        {"plain", std::string("plain")},
        {"a+b", std::string("a b")},
        {"%E4%B8%AD", std::string("\xE4\xB8\xAD")},
        {"%e4%b8%ad", std::string("\xE4\xB8\xAD")},
        {"%2B%26%3D%25", std::string("+&=%")},
        {"%00x", std::string("\0x", 2)},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"ab%", std::nullopt},
        {"%G0", std::nullopt},
        {"%0G", std::nullopt},
        {"x%%41", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
    }
}

TEST(ParseQuery, SplitsAndDecodes) {
    struct Case {
        const char* in;
        std::optional<Pairs> out;
    };
    const Case cases[] = {
        {"", Pairs{}},
        {"a=1&b=2", Pairs{{"a", "1"}, {"b", "2"}}},
        {"keyword=&cid=5", Pairs{{"keyword", ""}, {"cid", "5"}}},
        {"flag&x=y", Pairs{{"flag", ""}, {"x", "y"}}},
        {"a=1&&b=2&", Pairs{{"a", "1"}, {"b", "2"}}},
        {"q=%E4%B8%AD+x&sign=AB%2Ccd", Pairs{{"q", "\xE4\xB8\xAD x"}, {"sign", "AB,cd"}}},
        {"a=b=c", Pairs{{"a", "b=c"}}},
        {"a=1&a=2", Pairs{{"a", "1"}, {"a", "2"}}},
        {"a=%zz", std::nullopt},
        {"%=1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseQuery(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace velmora::httpd
