#pragma once

#include "index/indexdata.h"

namespace velmora::server::index {

// One ranking of all items per sort key; ties go to the smaller num_iid so that pages never
// shuffle between requests.
void BuildRankings(IndexData& data);

// Each item's place in each ranking, and its stretch of it (rankBucket). False when a ranking is not a permutation of
// the item numbers (as a damaged saved copy could be).
bool IndexRankPositions(IndexData& data);

}  // namespace velmora::server::index
