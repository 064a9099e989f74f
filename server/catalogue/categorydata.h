#pragma once

#include <cstdint>
#include <span>

namespace velmora::server::catalogue {

// One top-level category of the demo catalogue with the vocabulary its item titles are
// built from. Lists are '|'-separated; `subs` is "name=noun,noun;name=noun,..."; a single
// entry with an empty name ("=noun,noun") makes the top-level category a leaf of its own.
struct TopCategoryData {
    std::int64_t cid;
    const char* name;
    double medianYuan;  // typical price
    double spread;      // sigma of the log price
    double weight;      // share of items, relative
    const char* tag;    // the word shoppers search for, put into many titles
    const char* brands;
    const char* attrs;
    const char* subs;
};

std::span<const TopCategoryData> TopCategories();

// Attributes that sellers put into titles of every category.
const char* CommonAttributes();

// Seller locations: province and city; for the municipalities and the special regions the
// city repeats the province. Weighted: sellers crowd into the coastal provinces.
struct LocationData {
    const char* province;
    const char* city;
    int weight;
};

std::span<const LocationData> SellerLocations();

}  // namespace velmora::server::catalogue
