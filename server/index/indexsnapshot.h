#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "index/indexdata.h"

namespace velmora::server::index {

// What identifies one state of the catalogue database: the sizes and modification times of
// the file and of its write-ahead log when that holds anything, and the file's 100-byte header (SQLite's change
// counter, page count and schema cookie). Any write to the database changes one of them.
struct CatalogueStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t walSize = 0;
    std::int64_t walMtimeNs = 0;
    std::array<unsigned char, 100> header{};

    bool operator==(const CatalogueStamp&) const = default;
};

// nullopt when the database file cannot be read.
std::optional<CatalogueStamp> StampCatalogue(const std::filesystem::path& dbPath);

// The snapshot file beside a catalogue database.
std::filesystem::path SnapshotPathFor(const std::filesystem::path& dbPath);

// Saves the built item data (not the categories, which are read again at every start) with
// the stamp of the catalogue it was built from. Written to a temporary name and renamed, so
// a reader never sees half a file. False when it could not be written; nothing is left then.
bool WriteSnapshot(const std::filesystem::path& path, const CatalogueStamp& stamp, const IndexData& data);

// Reads a snapshot into `data`, whose categories and category tree are already loaded. False,
// with `data`'s item fields in an unspecified state, when the file is missing, was built from
// another state of the catalogue, is truncated or damaged, or holds anything that could not
// have come from a build (an offset past its text, a ranking that is not a permutation, a
// posting past the last item): such a snapshot is treated as absent, never trusted.
bool ReadSnapshot(const std::filesystem::path& path, const CatalogueStamp& stamp, IndexData& data);

}  // namespace velmora::server::index
