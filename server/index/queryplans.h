#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/indexdata.h"
#include "index/itemfilter.h"
#include "index/wordmatches.h"

namespace velmora::server::index {

// The item range of the query's category (the whole catalogue for cid 0).
struct SearchScope {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
};

// The three query plans. Each sets result.total to the exact count of matches and
// result.items to the requested page in the query's order.

// Keywords: the gram posting lists of the words of one or two characters and, for each longer
// word, the items whose titles hold it (found once, then taken from `remembered`) give the
// candidates; the filters decide.
void SearchByWords(const IndexData& data, WordMatchCache& remembered, const ItemQuery& query,
                   const std::vector<std::string>& foldedWords, SearchScope scope, const ItemFilter& filter,
                   ItemQueryResult& result);

// No keyword, but price, credit, guarantee or area conditions.
void SearchByFilters(const IndexData& data, const ItemQuery& query, SearchScope scope, const ItemFilter& filter,
                     ItemQueryResult& result);

// No condition but the category.
void SearchRange(const IndexData& data, const ItemQuery& query, SearchScope scope, ItemQueryResult& result);

}  // namespace velmora::server::index
