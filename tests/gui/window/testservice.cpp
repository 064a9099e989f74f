/*
 * Runs the catalogue service over HTTP on loopback for the GUI tests. The constructor generates or
 * reuses a catalogue database, loads it into an index, opens a separate statistics store, starts
 * the server and only then builds the service over the index and the stats. Handle records each
 * request under the mutex. It then either answers an item search with the chosen misbehaviour or
 * passes the request to the service, timing item searches. The request queries read or reset that
 * shared record under the same mutex.
 */
#include "testservice.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "misbehavingreplies.h"

namespace velmora::testing {

namespace {
// mkdtemp rewrites the trailing XXXXXX in the buffer in place and creates the folder, so after the
// call `pattern` holds the real path; a failure throws instead of returning a template.
std::filesystem::path NewTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-gui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    return pattern;
}
}  // namespace

TestService::TestService(int items, std::filesystem::path catalogue, std::uint16_t port) : m_dir(NewTempDir()) {
    // An empty `catalogue` puts the file in the new temporary folder, where it never exists yet,
    // so it is always generated; a given path is generated only when missing.
    const std::filesystem::path db = catalogue.empty() ? m_dir / "catalogue.db" : catalogue;
    std::string error;
    if (!std::filesystem::exists(db)) {
        server::catalogue::GenerateOptions options;
        options.items = items;
        options.seed = 7;
        options.dbPath = db.string();
        if (!server::catalogue::GenerateCatalogue(options, {}, &error)) {
            throw std::runtime_error("cannot generate the test catalogue: " + error);
        }
    }
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    m_index = server::CatalogueIndex::Load(handle, &error);
    // The connection is closed whether or not Load succeeded, before any failure is thrown.
    sqlite3_close(handle);
    if (!m_index) {
        throw std::runtime_error("cannot load the test catalogue: " + error);
    }
    // Statistics go to a file of their own, so a kept catalogue is only ever read.
    if (!m_stats.Open((m_dir / "stats.db").string(), &error)) {
        throw std::runtime_error(error);
    }
    httpd::HttpServerOptions serverOptions;
    serverOptions.bindAddress = "127.0.0.1";
    serverOptions.port = port;
    // The handler captures `this`, and the mutex and atomics below guard what it shares with the
    // test's own calls.
    if (!m_server.Start(
            serverOptions, [this](const httpd::HttpRequest& request) { return Handle(request); }, &error)) {
        throw std::runtime_error("cannot start the test service: " + error);
    }
    server::ServiceOptions serviceOptions;
    serviceOptions.publicUrl = m_server.BaseUrl();
    serviceOptions.releasesDir = m_dir / "releases";
    serviceOptions.replyCacheEntries = 0;
    m_service = std::make_unique<server::CatalogueService>(*m_index, m_stats, serviceOptions);
}

TestService::~TestService() {
    // Stopping the server first means no handler is still running while the folder is removed;
    // remove_all errors are swallowed so the destructor never throws.
    m_server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

httpd::HttpResponse TestService::Handle(const httpd::HttpRequest& request) {
    {
        std::lock_guard lock(m_mutex);
        // Every request is recorded before the mode is read, including those answered with a
        // fault.
        m_requests.push_back(request);
    }
    if (request.path == "/taobao/tbk_items.php") {
        // The mode is read once per request; Answer breaks out to the normal path below.
        switch (m_itemSearch.load()) {
            case ItemSearch::Answer:
                break;
            case ItemSearch::Fail: {
                httpd::HttpResponse failure;
                failure.status = 500;
                failure.body = "failing on purpose";
                return failure;
            }
            case ItemSearch::ErrorReply: {
                httpd::HttpResponse refusal;
                refusal.contentType = "text/xml; charset=utf-8";
                refusal.body =
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?><error_response><code>7</code>"
                    "<msg>no results for you</msg></error_response>";
                return refusal;
            }
            case ItemSearch::NotXml: {
                httpd::HttpResponse garbage;
                garbage.contentType = "text/html";
                garbage.body = "<html><body>maintenance";
                return garbage;
            }
            case ItemSearch::Stall: {
                // Headers never come: the wait ends only when the service stops.
                return httpd::testing::DelayedReply(m_service->Handle(request), std::chrono::minutes(10));
            }
        }
    }
    // The service is created after the server starts listening; nothing asks before then.
    const auto start = std::chrono::steady_clock::now();
    httpd::HttpResponse response = m_service->Handle(request);
    if (request.path == "/taobao/tbk_items.php") {
        // Only the normal path records a time, so fault modes leave the previous value in place.
        m_lastItemSearchMicros.store(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    return response;
}

std::vector<std::string> TestService::Requests(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> targets;
    for (const httpd::HttpRequest& request : m_requests) {
        // The path excludes the query string: "/taobao/tbk_items.php?page_no=2" matches
        // "/taobao/tbk_items.php", and the whole target is returned.
        if (request.path == path) {
            targets.push_back(request.target);
        }
    }
    return targets;
}

std::size_t TestService::TotalRequestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void TestService::ClearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// For "/s?a=1&b=2" and name "b", the text after '?' is parsed and "2" is returned. The first
// matching key wins. An empty result means the parameter is absent, the query has no '?', or the
// query does not parse; it can also mean the parameter is present with an empty value.
std::string QueryValue(const std::string& target, const std::string& name) {
    const std::size_t question = target.find('?');
    if (question == std::string::npos) {
        return {};
    }
    const auto pairs = httpd::ParseQuery(std::string_view(target).substr(question + 1));
    if (!pairs) {
        return {};
    }
    for (const auto& [key, value] : *pairs) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

}  // namespace velmora::testing
