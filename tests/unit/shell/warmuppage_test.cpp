#include "shell/warmuppage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/textcodec.h"
#include "view/resultpage.h"

namespace velmora::shell {
namespace {

TEST(WarmUpPageTest, IsTheListLayoutOverAFullPageOfItemsInABoxOfNoHeight) {
    const std::string page = WarmUpPageText();
    const std::string head = platform::Utf8ToGbkWithReferences(view::ListHeadText());
    ASSERT_TRUE(page.starts_with(head));
    EXPECT_EQ(page.substr(head.size(), 38), "<div style=\"height:0;overflow:hidden\">");
    EXPECT_TRUE(page.ends_with("</div></body>"));
    std::size_t items = 0;
    for (std::size_t at = page.find("class=\"li\""); at != std::string::npos; at = page.find("class=\"li\"", at + 1)) {
        ++items;
    }
    EXPECT_EQ(items, view::kPageItemCount);
}

// A start page that named an address would send requests to the service (or anywhere) before
// the user has searched for anything.
TEST(WarmUpPageTest, NamesNoAddress) {
    const std::string page = WarmUpPageText();
    for (const char* scheme : {"http:", "https:", "//"}) {
        EXPECT_EQ(page.find(scheme), std::string::npos) << scheme;
    }
}

}  // namespace
}  // namespace velmora::shell
