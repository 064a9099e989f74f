#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "catalogueindex.h"
#include "replycache.h"
#include "httpd/httpserver.h"
#include "statsstore.h"

namespace velmora::server {

struct ServiceOptions {
    // Root of the addresses the service gives out (pictures, clicks, downloads); ends in '/'.
    std::string publicUrl = "http://127.0.0.1:8686/";
    // Folder whose files are offered under /releases/<name>.
    std::filesystem::path releasesDir;
    // Largest accepted stamp distance from the service clock, in seconds; 0 turns the check
    // off. Off by default: the client's stamp is its local clock minus eight hours, so it is
    // off by its time zone's distance from UTC+8.
    std::int64_t stampWindowSeconds = 0;
    // Longer queries are refused before any parsing.
    std::size_t maxQueryBytes = 8192;
    // Unix seconds; tests set it.
    std::function<std::int64_t()> clock;
    // Recent item search replies kept for reuse; 0 entries turns the cache off.
    std::size_t replyCacheEntries = 4096;
    std::size_t replyCacheBytes = std::size_t{128} << 20;
};

// Answers every request of the service. Stateless apart from the statistics it records, so
// the HTTP server may call Handle from many threads at once.
class CatalogueService final {
public:
    CatalogueService(const CatalogueIndex& index, StatsStore& stats, ServiceOptions options);
    CatalogueService(const CatalogueService&) = delete;
    CatalogueService& operator=(const CatalogueService&) = delete;

    httpd::HttpResponse Handle(const httpd::HttpRequest& request) const;

private:
    httpd::HttpResponse ItemSearch(const httpd::HttpRequest& request) const;
    httpd::HttpResponse CategoryList(const httpd::HttpRequest& request) const;
    httpd::HttpResponse CheckIn(const httpd::HttpRequest& request) const;
    httpd::HttpResponse StatisticsPage(const httpd::HttpRequest& request) const;
    httpd::HttpResponse Picture(std::string_view rest) const;
    httpd::HttpResponse CreditIcon(std::string_view rest) const;
    httpd::HttpResponse Click(const httpd::HttpRequest& request) const;
    httpd::HttpResponse ItemPage(std::string_view rest) const;
    httpd::HttpResponse ShopPage(std::string_view rest) const;
    httpd::HttpResponse ReleaseFile(std::string_view rest) const;
    httpd::HttpResponse HomePage() const;
    std::int64_t Now() const;

    const CatalogueIndex& m_index;
    StatsStore& m_stats;
    ServiceOptions m_options;
    mutable ReplyCache m_replies;
};

}  // namespace velmora::server
