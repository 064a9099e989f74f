#include "store/cataloguesource.h"

#include <sqlite3.h>

#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"

namespace velmora::server {

std::optional<std::string> SqliteCatalogueSource::Version() {
    catalogue::Database db;
    if (!db.Open(m_path, SQLITE_OPEN_READONLY, nullptr)) return std::nullopt;
    sqlite3_busy_timeout(db.Get(), 1000);
    const std::optional<std::int64_t> version = catalogue::ReadCatalogueVersion(db.Get());
    if (!version) return std::nullopt;
    return std::to_string(*version);
}

LoadedCatalogue SqliteCatalogueSource::Load(std::stop_token stop) {
    LoadedCatalogue loaded;
    catalogue::Database db;
    if (!db.Open(m_path, SQLITE_OPEN_READONLY, &loaded.error)) return loaded;
    sqlite3_busy_timeout(db.Get(), 10000);
    // One read transaction around the version and the rows: in WAL mode (the statistics put
    // the file in it) a writer may commit meanwhile without this read seeing any of it.
    if (!db.Exec("BEGIN", &loaded.error)) return loaded;
    const std::optional<std::int64_t> version = catalogue::ReadCatalogueVersion(db.Get());
    if (!version) {
        loaded.error = catalogue::DescribeError(db.Get(), "cannot read the catalogue version");
        return loaded;
    }
    loaded.version = std::to_string(*version);
    loaded.index = CatalogueIndex::Load(db.Get(), &loaded.error, std::move(stop));
    db.Exec("COMMIT", nullptr);
    return loaded;
}

}  // namespace velmora::server
