#pragma once

#include "index/indexdata.h"

namespace velmora::server::index {

// The tables the filters read, all derived from the per-item columns: the side-by-side hot
// fields, the credit and guarantee bitsets, the price extremes and the per-block summaries.
void BuildFilterTables(IndexData& data);

// IndexData::priceRankCredit, from the price ranking.
void BuildPriceRankCredit(IndexData& data);

}  // namespace velmora::server::index
