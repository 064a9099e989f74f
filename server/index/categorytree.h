#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "index/indexvalues.h"

namespace velmora::server::index {

// The category table as a tree, numbered depth first so that every category's subtree is one
// range of numbers. The table comes from imports and may be inconsistent; whatever it holds,
// numbering ends and gives every category exactly one number:
// - a category naming itself as its parent is walked as a top-level category;
// - a category whose parent does not exist (an orphan) is walked as a root of its own;
// - parent links that form a cycle are cut at the cycle's first category by cid, which is
//   walked as a root: its subtree holds the rest of the cycle and what hangs below it.
struct CategoryTree {
    std::unordered_map<std::int64_t, std::size_t> position;  // cid -> position in the table
    // Positions by parent cid, in sort_order then cid; self-parented categories under 0.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
    // By position: the category's own number and one past the last number of its subtree.
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> end;
};

CategoryTree NumberCategoryTree(const std::vector<CategoryRecord>& categories);

}  // namespace velmora::server::index
