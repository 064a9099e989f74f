#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "store/cataloguesource.h"
#include "store/pgconnection.h"

struct sqlite3;

namespace velmora::server {

// Copies the store's catalogue, as one state of it, into a new SQLite catalogue at `path`
// (written beside it and renamed, so a reader never sees half a file), and gives the
// catalogue version it copied.
// A stop requested on `stop` calls the copy off.
std::optional<std::string> CopyCatalogueFromPostgres(PgConnection& store, const std::filesystem::path& path,
                                                     std::string* error, const std::stop_token& stop = {});

// Puts the categories and items of the SQLite catalogue `source` in place of the store's,
// in one transaction that also raises the catalogue version, so instances see the new
// catalogue whole or not at all. With `expectedVersion`, refuses when the store's
// catalogue has moved on meanwhile (another import won the race). The new version, or
// nullopt with the reason on `error`.
std::optional<std::string> ReplaceCatalogueInPostgres(PgConnection& store, sqlite3* source,
                                                      const std::optional<std::string>& expectedVersion,
                                                      std::string* error);

// The catalogue in a PostgreSQL store. The index builder reads SQLite, so each version is
// first copied into a SQLite file under `cacheDir` named by the store and the version; the
// index snapshot is kept beside it, so a restart on the same version reads that back.
class PgCatalogueSource final : public CatalogueSource {
public:
    PgCatalogueSource(std::string address, std::filesystem::path cacheDir)
        : m_address(std::move(address)), m_cacheDir(std::move(cacheDir)) {}

    std::optional<std::string> Version() override;
    LoadedCatalogue Load(std::stop_token stop) override;
    std::string Describe() const override { return WithoutPassword(m_address); }

private:
    bool Connect(std::string* error);

    std::string m_address;
    std::filesystem::path m_cacheDir;
    PgConnection m_store;  // used by one refresh at a time
};

}  // namespace velmora::server
