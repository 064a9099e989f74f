/*
 * Declares a test fixture that owns a temporary catalogue database, its index, a stats store and
 * an in-process HTTP server serving them. Accessors give tests the URL, port, paths and index.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fixturecatalogue.h"
#include "httpd/httpserver.h"
#include "index/catalogueindex.h"
#include "replies/catalogueservice.h"
#include "replies/serviceoptions.h"
#include "stats/statsstore.h"

namespace velmora::server::testing {

// The fixture catalogue served in-process on a free loopback port.
class RunningService final {
public:
    explicit RunningService(ServiceOptions options = {}, httpd::HttpServerOptions serverOptions = {});
    ~RunningService();
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    std::string BaseUrl() const { return m_server.BaseUrl(); }
    const CatalogueIndex& Index() const { return *m_index; }
    const std::filesystem::path& DatabasePath() const { return m_dbPath; }
    const std::filesystem::path& Folder() const { return m_dir.Path(); }
    std::uint16_t Port() const { return m_server.Port(); }

private:
    // Declared first, so the folder exists before the database path is built from it, and it is
    // destroyed only after every other member is gone.
    TempDir m_dir;
    std::filesystem::path m_dbPath;
    std::unique_ptr<CatalogueIndex> m_index;
    StatsStore m_stats;
    std::unique_ptr<CatalogueService> m_service;
    // Null until the constructor publishes m_service. Until then the request handler answers 503.
    std::atomic<const CatalogueService*> m_current{nullptr};
    // Declared last so it is destroyed first, stopping requests before the service they use is
    // freed.
    httpd::HttpServer m_server;
};

}  // namespace velmora::server::testing
