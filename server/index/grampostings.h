#pragma once

#include "index/indexdata.h"

namespace velmora::server::index {

// Posting lists of the one- and two-character grams of every title (Latin letters folded),
// each list holding item numbers in increasing order.
void BuildGramPostings(IndexData& data);

// The bitsets of the dense grams (see IndexData::denseBits), from their posting lists.
void BuildDenseGramBits(IndexData& data);

}  // namespace velmora::server::index
