#include "index/wordmatches.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::server::index {
namespace {

WordMatchCache::Matches ListOf(std::size_t size) {
    return std::make_shared<const std::vector<std::uint32_t>>(size, 7u);
}

// The bound is on item numbers, not words: what is kept never passes it, the word used least
// recently goes first (a Find counts as a use), and a word bigger than the whole bound is not
// kept at the cost of every other.
TEST(WordMatchCache, KeepsWithinItsBoundDroppingTheLeastRecentlyUsed) {
    WordMatchCache cache(10);
    cache.Keep("羽绒服", ListOf(4));
    cache.Keep("连衣裙", ListOf(4));
    ASSERT_NE(cache.Find("羽绒服"), nullptr);  // now the most recent
    cache.Keep("运动鞋", ListOf(4));           // 12 > 10: the least recent, 连衣裙, goes
    EXPECT_NE(cache.Find("羽绒服"), nullptr);
    EXPECT_EQ(cache.Find("连衣裙"), nullptr);
    EXPECT_NE(cache.Find("运动鞋"), nullptr);
    EXPECT_EQ(cache.KeptItems(), 8u);

    cache.Keep("牛仔裤", ListOf(11));
    EXPECT_EQ(cache.Find("牛仔裤"), nullptr);
    EXPECT_EQ(cache.KeptItems(), 8u);

    // A list handed out stays whole after its word is dropped.
    const WordMatchCache::Matches held = cache.Find("羽绒服");
    cache.Clear();
    EXPECT_EQ(cache.Find("羽绒服"), nullptr);
    EXPECT_EQ(cache.KeptItems(), 0u);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->size(), 4u);
}

}  // namespace
}  // namespace velmora::server::index
