#pragma once

#include <cstdint>
#include <string>

#include "service/records.h"

namespace velmora::userdata {

// One entry of the selection list.
struct SavedItem {
    std::string key;               // ItemKey(item) when it was added; what Remove and Contains take
    service::Tbk_Items_Info item;  // all fifteen fields as the service sent them (title with its highlight)
    std::int64_t addedAt = 0;      // when it was added, seconds since 1970-01-01 UTC
    std::string query;             // the keyword it was found with, as the caller gave it; may be empty

    bool operator==(const SavedItem&) const = default;
};

// The item's identity in the list: its num_iid, or its click_url when it has no id; empty
// when it has neither, and such an item cannot be saved.
std::string ItemKey(const service::Tbk_Items_Info& item);

}  // namespace velmora::userdata
