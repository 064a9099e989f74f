/*
 * Checks NumberCategoryTree, which gives each category of a cid-sorted table one number and a
 * half-open range [first, end) holding the numbers of its subtree, both indexed like the table,
 * with position mapping a cid to its table index. The tests read a subtree back as the categories
 * whose numbers fall in that range. They feed tables whose parents point at themselves, at missing
 * cids or round a cycle, plus a chain 300000 deep.
 */
#include "index/categorytree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::server::index {
namespace {

// Builds records from (cid, parent) pairs and sorts them by cid, so a case may list its pairs in
// any order; the rest of each record is fixed filler.
std::vector<CategoryRecord> Table(const std::vector<std::pair<std::int64_t, std::int64_t>>& cidAndParent) {
    std::vector<CategoryRecord> table;
    for (const auto& [cid, parent] : cidAndParent)
        table.push_back({cid, parent, "c" + std::to_string(cid), false, "", 0});
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.cid < b.cid; });
    return table;
}

// The cids whose numbers fall in the subtree range of `cid`.
std::vector<std::int64_t> Subtree(const std::vector<CategoryRecord>& table, const CategoryTree& tree,
                                  std::int64_t cid) {
    const std::size_t at = tree.position.at(cid);
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // For "plain tree", 1 covers its own number and those of 2 and 3, so its range has length
        // 3.
        if (tree.first[i] >= tree.first[at] && tree.first[i] < tree.end[at]) out.push_back(table[i].cid);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every category has exactly one number, and every subtree range starts at its own number.
void ExpectWellNumbered(const std::vector<CategoryRecord>& table, const CategoryTree& tree) {
    ASSERT_EQ(tree.first.size(), table.size());
    std::vector<std::uint32_t> numbers = tree.first;
    std::sort(numbers.begin(), numbers.end());
    // The sorted numbers must be exactly 0..n-1, with none skipped and none shared.
    for (std::size_t k = 0; k < numbers.size(); ++k) ASSERT_EQ(numbers[k], k);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_LT(tree.first[i], tree.end[i]);
        EXPECT_LE(tree.end[i], table.size());
    }
}

TEST(CategoryTree, InconsistentTablesStillGiveOneNumberEachAndSaneSubtrees) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> table;
        std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> subtrees;
    };
    // As the expected subtrees show, a self-parent or a missing parent makes a root, and a cycle
    // loses the parent link of its smallest cid, which becomes a root holding the rest of the
    // cycle and any tail hanging off it.
    const std::vector<Case> cases = {
        {"plain tree", {{1, 0}, {2, 1}, {3, 2}, {4, 0}}, {{1, {1, 2, 3}}, {2, {2, 3}}, {4, {4}}}},
        {"own parent: a top-level category with its children", {{5, 5}, {6, 5}, {7, 0}}, {{5, {5, 6}}, {7, {7}}}},
        {"orphan: a root of its own", {{1, 0}, {8, 99}, {9, 8}}, {{1, {1}}, {8, {8, 9}}}},
        {"two-node cycle cut at the smaller cid", {{50, 51}, {51, 50}}, {{50, {50, 51}}, {51, {51}}}},
        {"cycle with a tail of smaller cid",
         {{10, 50}, {50, 51}, {51, 50}, {1, 0}},
         {{50, {10, 50, 51}}, {51, {51}}, {10, {10}}, {1, {1}}}},
        {"three-node cycle: 3 under 1, 2 under 3", {{3, 1}, {1, 2}, {2, 3}}, {{1, {1, 2, 3}}, {3, {2, 3}}, {2, {2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CategoryRecord> table = Table(c.table);
        const CategoryTree tree = NumberCategoryTree(table);
        ExpectWellNumbered(table, tree);
        for (const auto& [cid, members] : c.subtrees) EXPECT_EQ(Subtree(table, tree, cid), members) << cid;
    }
}

// An imported chain as deep as the table is long must not exhaust the stack.
TEST(CategoryTree, AVeryDeepChainIsNumbered) {
    std::vector<std::pair<std::int64_t, std::int64_t>> chain;
    constexpr std::int64_t kDepth = 300000;
    for (std::int64_t cid = 1; cid <= kDepth; ++cid) chain.emplace_back(cid, cid - 1);
    const std::vector<CategoryRecord> table = Table(chain);
    const CategoryTree tree = NumberCategoryTree(table);
    ExpectWellNumbered(table, tree);
    // The root's range spans all 300000 categories; the last cid, a leaf, spans only itself.
    EXPECT_EQ(tree.end[tree.position.at(1)] - tree.first[tree.position.at(1)], kDepth);
    EXPECT_EQ(tree.end[tree.position.at(kDepth)] - tree.first[tree.position.at(kDepth)], 1u);
}

}  // namespace
}  // namespace velmora::server::index
