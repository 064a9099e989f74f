#pragma once

#include <cstdint>

#include "index/catalogueindex.h"
#include "replies/serviceoptions.h"
#include "stats/statistics.h"

namespace velmora::server {

// What every reply of the service reads: the catalogue, the statistics it records, its
// settings and its clock. Owned by CatalogueService; the replies hold a reference.
struct ServiceContext {
    const CatalogueIndex& index;
    Statistics& stats;
    ServiceOptions options;

    // Unix seconds, from the settings' clock when one is set.
    std::int64_t Now() const;
};

}  // namespace velmora::server
