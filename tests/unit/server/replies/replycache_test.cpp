#include "replies/replycache.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::server {
namespace {

TEST(ReplyCacheTest, LeastRecentlyUsedLeavesFirst) {
    ReplyCache cache(2, 1 << 20);
    cache.Store("a", "reply a");
    cache.Store("b", "reply b");
    ASSERT_NE(cache.Find("a"), nullptr);  // a is now the most recent
    cache.Store("c", "reply c");
    EXPECT_EQ(cache.Find("b"), nullptr);
    ASSERT_NE(cache.Find("a"), nullptr);
    EXPECT_EQ(*cache.Find("a"), "reply a");
    EXPECT_EQ(*cache.Find("c"), "reply c");
    EXPECT_EQ(cache.Entries(), 2u);
}

TEST(ReplyCacheTest, ByteBudgetHoldsAndOversizedRepliesAreNotKept) {
    ReplyCache cache(100, 400);
    for (int i = 0; i < 10; ++i) {
        cache.Store("k" + std::to_string(i), std::string(90, 'x'));
        EXPECT_LE(cache.Bytes(), 400u);
    }
    EXPECT_NE(cache.Find("k9"), nullptr);
    EXPECT_EQ(cache.Find("k0"), nullptr);

    cache.Store("huge", std::string(150, 'y'));  // over a quarter of the budget
    EXPECT_EQ(cache.Find("huge"), nullptr);
    EXPECT_NE(cache.Find("k9"), nullptr);
}

TEST(ReplyCacheTest, StoringAKeyTwiceKeepsOneEntry) {
    ReplyCache cache(10, 1 << 20);
    cache.Store("a", "first");
    cache.Store("a", "first");
    EXPECT_EQ(cache.Entries(), 1u);
    EXPECT_EQ(cache.Bytes(), std::string("a").size() + std::string("first").size());
}

}  // namespace
}  // namespace velmora::server
