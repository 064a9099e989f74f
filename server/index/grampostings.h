#pragma once

#include "index/indexdata.h"

namespace velmora::server::index {

// Posting lists of the one- and two-character grams of every title (Latin letters folded),
// each list holding item numbers in increasing order.
void BuildGramPostings(IndexData& data);

}  // namespace velmora::server::index
