#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "httpd/httpserver.h"
#include "index/catalogueindex.h"
#include "replies/catalogueservice.h"
#include "replies/serviceoptions.h"
#include "stats/statistics.h"
#include "store/cataloguesource.h"

namespace velmora::server {

// One catalogue as it is served: its version, its index and the service answering from that
// index, with the replies and item pieces the service keeps, which belong to this catalogue
// alone. A request holds it for its whole life, so it is freed after the last request that
// began on it has been answered.
class ServedCatalogue final {
public:
    ServedCatalogue(std::string version, std::unique_ptr<const CatalogueIndex> index, Statistics& stats,
                    ServiceOptions options);
    ServedCatalogue(const ServedCatalogue&) = delete;
    ServedCatalogue& operator=(const ServedCatalogue&) = delete;

    const std::string& Version() const { return m_version; }
    const CatalogueIndex& Index() const { return *m_index; }
    httpd::HttpResponse Handle(const httpd::HttpRequest& request) const;

private:
    std::string m_version;
    std::unique_ptr<const CatalogueIndex> m_index;  // before the service, which reads it
    CatalogueService m_service;
};

// The name of the header that tells which catalogue version answered.
inline constexpr const char* kCatalogueVersionHeader = "X-Velmora-Catalogue";

// The catalogue the service answers from now. Swapping in another is one atomic store:
// requests that began before it finish on the catalogue they started with, those after it
// see the new one, and none sees a mix.
class LiveCatalogue final {
public:
    std::shared_ptr<const ServedCatalogue> Current() const { return m_current.load(std::memory_order_acquire); }
    void Serve(std::shared_ptr<const ServedCatalogue> next) {
        m_current.store(std::move(next), std::memory_order_release);
    }

    // The current catalogue's answer, with its version in a header; 503 before the first.
    httpd::HttpResponse Handle(const httpd::HttpRequest& request) const;

private:
    std::atomic<std::shared_ptr<const ServedCatalogue>> m_current;
};

// Keeps a LiveCatalogue on the newest catalogue of its source: checks the source's version
// every `interval` (or at once when woken) and, when it differs from the one served, builds
// the new index beside the served one and swaps it in. A version whose load failed is not
// tried again until the store's version moves on.
class CatalogueRefresher final {
public:
    using MakeServed = std::function<std::shared_ptr<const ServedCatalogue>(LoadedCatalogue loaded)>;
    using Log = std::function<void(const std::string& line)>;

    CatalogueRefresher(LiveCatalogue& live, CatalogueSource& source, MakeServed make, Log log)
        : m_live(live), m_source(source), m_make(std::move(make)), m_log(std::move(log)) {}
    ~CatalogueRefresher() { Stop(); }
    CatalogueRefresher(const CatalogueRefresher&) = delete;
    CatalogueRefresher& operator=(const CatalogueRefresher&) = delete;

    // One check on the calling thread: true when a new catalogue was swapped in.
    bool RefreshOnce();

    // Checks every `interval` on a thread of its own until Stop (or the destructor).
    void Start(std::chrono::milliseconds interval);
    // Makes the thread check now instead of at the end of its interval.
    void Wake();
    // Calls off a load under way (the catalogue served stays) and ends the thread: a stop
    // of the service does not wait for a new catalogue it would never serve.
    void Stop();

private:
    void Run(std::chrono::milliseconds interval);

    LiveCatalogue& m_live;
    CatalogueSource& m_source;
    MakeServed m_make;
    Log m_log;
    std::optional<std::string> m_failedVersion;  // used by one thread at a time: see RefreshOnce

    std::mutex m_mutex;  // the wake and stop flags
    std::condition_variable m_wake;
    bool m_woken = false;
    bool m_stopping = false;
    std::stop_source m_stop;    // replaced by Start, requested by Stop
    std::mutex m_refreshMutex;  // one refresh at a time, so two loads never overlap
    std::thread m_thread;
};

// Loads the first catalogue at start-up on a thread of its own while the calling thread waits
// for `signals` (which every thread must block, so that they wait to be taken), so that SIGTERM
// or SIGINT during a long first load (a million items built anew, a copy from a distant store)
// calls the load off instead of waiting for it and then serving. nullopt when a stop came
// first. Other signals of the set are taken and ignored: a SIGHUP asks for the newest
// catalogue, which the load under way reads anyway. What the load throws is thrown here.
std::optional<LoadedCatalogue> LoadFirstCatalogue(CatalogueSource& source, const sigset_t& signals);

}  // namespace velmora::server
