#pragma once

#include "index/catalogueread.h"
#include "index/categorytree.h"
#include "index/indexdata.h"

namespace velmora::server::index {

// Renumbers the items read in row order into the tree's depth-first order (ties by num_iid),
// lays the titles out in that order, and records each category's subtree as an item range.
// Items of an unknown category come last, outside every subtree.
void OrderItemsByCategory(IndexData& data, const CategoryTree& tree, TitlesAsRead titles);

// Item numbers ordered by num_iid, for looking an item up.
void BuildNumIidOrder(IndexData& data);

}  // namespace velmora::server::index
