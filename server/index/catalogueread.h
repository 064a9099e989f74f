#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "index/indexdata.h"

namespace velmora::server::index {

// Titles as read, in the database's row order, until the items are put in tree order.
struct TitlesAsRead {
    std::string bytes;
    std::vector<StrRef> refs;
};

// The categories table ordered by cid.
bool ReadCategories(sqlite3* db, std::vector<CategoryRecord>& out, std::string* error);

// The items table into the per-item arrays of `data` (row order, not yet tree order), with
// the titles apart in `titles`.
bool ReadItems(sqlite3* db, IndexData& data, TitlesAsRead& titles, std::string* error);

}  // namespace velmora::server::index
