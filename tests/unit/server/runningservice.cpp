/*
 * Builds the fixture database in a temporary folder, loads its index and stats, then starts a
 * loopback server. The server answers 503 until the catalogue service is published through an
 * atomic pointer.
 */
#include "runningservice.h"

#include <stdexcept>

namespace velmora::server::testing {

RunningService::RunningService(ServiceOptions options, httpd::HttpServerOptions serverOptions) {
    m_dbPath = m_dir.Path() / "catalogue.db";
    WriteFixtureDatabase(m_dbPath);
    m_index = LoadFixtureIndex(m_dbPath);
    std::string error;
    if (!m_stats.Open(m_dbPath.string(), &error)) throw std::runtime_error(error);
    serverOptions.bindAddress = "127.0.0.1";
    // Port 0 lets the server choose a free port.
    serverOptions.port = 0;
    if (!m_server.Start(
            serverOptions,
            [this](const httpd::HttpRequest& request) {
                const CatalogueService* service = m_current.load(std::memory_order_acquire);
                if (service) return service->Handle(request);
                httpd::HttpResponse starting;
                starting.status = 503;
                return starting;
            },
            &error)) {
        throw std::runtime_error("cannot start the test service: " + error);
    }
    // The public URL is known only after Start picks the port, so the service is built here. A URL
    // that differs from the default is kept.
    if (options.publicUrl == ServiceOptions().publicUrl) options.publicUrl = m_server.BaseUrl();
    if (options.releasesDir.empty()) options.releasesDir = m_dir.Path() / "releases";
    m_service = std::make_unique<CatalogueService>(*m_index, m_stats, options);
    // Release pairs with the handler's acquire load, so a request that sees the pointer also sees
    // the fully built service.
    m_current.store(m_service.get(), std::memory_order_release);
}

RunningService::~RunningService() { m_server.Stop(); }

}  // namespace velmora::server::testing
