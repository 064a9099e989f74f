#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "index/indexdata.h"

struct sqlite3;

namespace velmora::server::index {

// What identifies one state of the catalogue's items and categories. A catalogue that counts
// its writes (catalogue::ReadCatalogueRevision) is identified by its id, revision and table
// definitions alone, so that the service's own tables in the same file, written at every
// start and every click, never make its snapshot stale; the file's figures stay zero then.
// Any other is identified by its file: the sizes and modification times of the file and of
// its write-ahead log when that holds anything, and the file's 100-byte header (SQLite's
// change counter, page count and schema cookie), one of which any write changes.
struct CatalogueStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t walSize = 0;
    std::int64_t walMtimeNs = 0;
    std::array<unsigned char, 100> header{};
    std::string revision;

    bool operator==(const CatalogueStamp&) const = default;
};

// nullopt when the catalogue is not in a file or cannot be read.
std::optional<CatalogueStamp> StampCatalogue(sqlite3* db, const std::filesystem::path& dbPath);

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
