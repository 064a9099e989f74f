#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "index/catalogueindex.h"

namespace velmora::server {

// A catalogue read whole from its store: the index and the version it was read at.
struct LoadedCatalogue {
    std::string version;
    std::unique_ptr<CatalogueIndex> index;  // null on failure, with `error` saying why
    std::string error;
};

// Where a running service reads its catalogue from. Several services may share one store,
// and import or generate may give it a new catalogue at any time: the version says when.
class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;

    // The version of the catalogue in the store now, by a read cheap enough to repeat every
    // few seconds; nullopt when the store cannot be read at the moment.
    virtual std::optional<std::string> Version() = 0;
    // The catalogue as one state of the store: the version comes from the same read as the
    // rows, so an import committing meanwhile is either wholly in or wholly out. A stop
    // requested on `stop` calls the load off soon (no index, and the reason says so).
    virtual LoadedCatalogue Load(std::stop_token stop) = 0;
    // For the log: where the catalogue comes from, without any password.
    virtual std::string Describe() const = 0;
};

// The catalogue in a SQLite database file.
class SqliteCatalogueSource final : public CatalogueSource {
public:
    explicit SqliteCatalogueSource(std::string path) : m_path(std::move(path)) {}

    std::optional<std::string> Version() override;
    LoadedCatalogue Load(std::stop_token stop) override;
    std::string Describe() const override { return m_path; }

private:
    std::string m_path;
};

}  // namespace velmora::server
