#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "httpd/httpserver.h"
#include "index/catalogueindex.h"
#include "replies/catalogueservice.h"
#include "stats/statsstore.h"

namespace velmora::testing {

// A velmora-service on a free loopback port over a small generated catalogue, run in the
// test's own process so a test can count what it was asked and make it misbehave.
class TestService final {
public:
    // How the item search script answers: normally; with status 500; with a well-formed
    // error reply that carries no results (the service answered, but with nothing); with a
    // body that is not XML; or not at all until the service stops.
    enum class ItemSearch { Answer, Fail, ErrorReply, NotXml, Stall };

    // `catalogue`, when given, is a catalogue file kept between runs: generated there when
    // missing, reused when present. Otherwise a temporary one is generated. `port` 0 takes a
    // free one; a program whose addresses are built in needs the one it was built with.
    explicit TestService(int items = 2000, std::filesystem::path catalogue = {}, std::uint16_t port = 0);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    std::string BaseUrl() const { return m_server.BaseUrl(); }

    // How the item search script answers from now on.
    void SetItemSearch(ItemSearch mode) { m_itemSearch.store(mode); }

    // The request targets received so far whose path is `path` ("/taobao/tbk_items.php").
    std::vector<std::string> Requests(const std::string& path) const;
    std::size_t RequestCount(const std::string& path) const { return Requests(path).size(); }
    // Every request received so far, whatever its path.
    std::size_t TotalRequestCount() const;
    void ClearRequests();

    // The time the service itself spent on the last item search, in microseconds.
    long long LastItemSearchMicros() const { return m_lastItemSearchMicros.load(); }

private:
    httpd::HttpResponse Handle(const httpd::HttpRequest& request);

    std::filesystem::path m_dir;
    std::unique_ptr<server::CatalogueIndex> m_index;
    server::StatsStore m_stats;
    std::unique_ptr<server::CatalogueService> m_service;
    std::atomic<ItemSearch> m_itemSearch{ItemSearch::Answer};
    std::atomic<long long> m_lastItemSearchMicros{0};
    mutable std::mutex m_mutex;
    std::vector<httpd::HttpRequest> m_requests;
    httpd::HttpServer m_server;  // last: stopped first, while everything it calls still exists
};

// The query parameter `name` of a request target, decoded; empty when absent.
std::string QueryValue(const std::string& target, const std::string& name);

}  // namespace velmora::testing
