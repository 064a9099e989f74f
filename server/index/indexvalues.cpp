#include "index/indexvalues.h"

#include "service/searchvalues.h"

namespace velmora::server {

static_assert(service::kSortKeys.size() == kSortKeyCount);

std::optional<SortKey> ParseSortKey(std::string_view text) {
    // SortKey lists the keys in the order of the shared table.
    for (std::size_t i = 0; i < service::kSortKeys.size(); ++i) {
        if (service::kSortKeys[i] == text) return static_cast<SortKey>(i);
    }
    return std::nullopt;
}

}  // namespace velmora::server
