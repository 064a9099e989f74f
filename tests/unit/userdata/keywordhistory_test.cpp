/*
 * Checks the keyword history kept in the same database file as the selection list: order, repeats,
 * the capacity limit, clearing, and that all of it survives reopening.
 */
#include "userdata/keywordhistory.h"

#include <gtest/gtest.h>

#include "../../fixtures/tempdir.h"
#include "testsupport.h"

namespace velmora::userdata {
namespace {

using Keywords = std::vector<std::string>;

class KeywordHistoryTest : public ::testing::Test {
protected:
    // Throws instead of asserting, since gtest's ASSERT macros only work in functions returning
    // void.
    KeywordHistory OpenHistory(std::size_t capacity = KeywordHistory::kDefaultCapacity) {
        auto history = KeywordHistory::Open(m_file, capacity);
        if (!history) throw std::runtime_error(history.error().message);
        return std::move(history).value();
    }
    void RememberAll(KeywordHistory& history, const Keywords& keywords) {
        for (const std::string& keyword : keywords) ASSERT_TRUE(history.Remember(keyword));
    }

    velmora::testing::TempDir m_dir;
    // m_dir is declared first, so it exists when this path is built; the velmora folder under it
    // does not exist yet.
    std::filesystem::path m_file = m_dir.Path() / "velmora" / "picks.db";
};

TEST_F(KeywordHistoryTest, KeepsEachKeywordOnceNewestFirstAcrossRestarts) {
    {
        KeywordHistory history = OpenHistory();
        // A repeated keyword moves to the front; keywords compare byte for byte; empty is not kept.
        RememberAll(history, {"手机", "abc", "连衣裙", "", "abc", "ABC", "手机"});
        EXPECT_EQ(history.Recent().value(), (Keywords{"手机", "ABC", "abc", "连衣裙"}));
    }
    EXPECT_EQ(OpenHistory().Recent().value(), (Keywords{"手机", "ABC", "abc", "连衣裙"}));
}

TEST_F(KeywordHistoryTest, DropsTheOldestBeyondItsCapacity) {
    {
        KeywordHistory history = OpenHistory(3);
        // With room for three: k1, then k2 k1, k3 k2 k1, k4 k3 k2 (k1 dropped), k1 k4 k3 (k2
        // dropped), k5 k1 k4.
        RememberAll(history, {"k1", "k2", "k3", "k4", "k1", "k5"});
        EXPECT_EQ(history.Recent().value(), (Keywords{"k5", "k1", "k4"}));
    }
    // Trimmed in the file, not only in what is shown: a larger capacity brings nothing back.
    EXPECT_EQ(OpenHistory(50).Recent().value(), (Keywords{"k5", "k1", "k4"}));
}

TEST_F(KeywordHistoryTest, ClearEmptiesItForGoodAndLeavesTheSelectionListAlone) {
    auto list = SelectionList::Open(m_file);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_TRUE(list->Add(testing::MakeItem(1)));
    {
        KeywordHistory history = OpenHistory();
        RememberAll(history, {"a", "b"});
        ASSERT_TRUE(history.Clear());
        EXPECT_TRUE(history.Recent()->empty());
        RememberAll(history, {"c"});
    }
    EXPECT_EQ(OpenHistory().Recent().value(), (Keywords{"c"}));
    EXPECT_EQ(list->Items()->size(), 1u);
}

}  // namespace
}  // namespace velmora::userdata
