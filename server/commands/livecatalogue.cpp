#include "commands/livecatalogue.h"

#include <malloc.h>

#include <exception>

namespace velmora::server {

ServedCatalogue::ServedCatalogue(std::string version, std::unique_ptr<const CatalogueIndex> index, Statistics& stats,
                                 ServiceOptions options)
    : m_version(std::move(version)), m_index(std::move(index)), m_service(*m_index, stats, std::move(options)) {}

httpd::HttpResponse ServedCatalogue::Handle(const httpd::HttpRequest& request) const {
    httpd::HttpResponse response = m_service.Handle(request);
    response.headers.emplace_back(kCatalogueVersionHeader, m_version);
    return response;
}

httpd::HttpResponse LiveCatalogue::Handle(const httpd::HttpRequest& request) const {
    // Held until the reply is made: a swap meanwhile frees nothing this request reads.
    const std::shared_ptr<const ServedCatalogue> catalogue = Current();
    if (!catalogue) {
        httpd::HttpResponse busy;
        busy.status = 503;
        busy.body = "starting\n";
        return busy;
    }
    return catalogue->Handle(request);
}

bool CatalogueRefresher::RefreshOnce() {
    std::lock_guard refreshing(m_refreshMutex);
    const std::optional<std::string> version = m_source.Version();
    if (!version) return false;
    std::shared_ptr<const ServedCatalogue> served = m_live.Current();
    if ((served && served->Version() == *version) || m_failedVersion == *version) return false;

    const std::stop_token stop = m_stop.get_token();
    LoadedCatalogue loaded = m_source.Load(stop);
    // Called off by a stop: not a failure of this version.
    if (!loaded.index && stop.stop_requested()) return false;
    if (!loaded.index) {
        // The version the load saw, which may already be past the one polled.
        m_failedVersion = loaded.version.empty() ? *version : loaded.version;
        m_log("cannot load catalogue version " + *m_failedVersion + ": " + loaded.error);
        return false;
    }
    m_failedVersion.reset();
    const std::string loadedVersion = loaded.version;
    const std::size_t items = loaded.index->ItemCount();
    std::shared_ptr<const ServedCatalogue> next = m_make(std::move(loaded));
    if (!next) return false;
    m_live.Serve(std::move(next));
    // The old catalogue goes with the last request that holds it, usually this reference.
    // Its memory lies in the allocator's arenas; handing it back keeps the process near its
    // steady size instead of near the sum of both catalogues until the next swap.
    served.reset();
    malloc_trim(0);
    m_log("catalogue version " + loadedVersion + " (" + std::to_string(items) + " items) now served");
    return true;
}

void CatalogueRefresher::Start(std::chrono::milliseconds interval) {
    Stop();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_woken = false;
    }
    m_stop = std::stop_source();
    m_thread = std::thread([this, interval] { Run(interval); });
}

void CatalogueRefresher::Wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void CatalogueRefresher::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.request_stop();
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CatalogueRefresher::Run(std::chrono::milliseconds interval) {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, interval, [this] { return m_stopping || m_woken; });
        if (m_stopping) break;
        m_woken = false;
        lock.unlock();
        RefreshOnce();
        lock.lock();
    }
}

std::optional<LoadedCatalogue> LoadFirstCatalogue(CatalogueSource& source, const sigset_t& signals) {
    std::stop_source stop;
    std::atomic<bool> done{false};
    LoadedCatalogue loaded;
    std::exception_ptr failure;
    // Started with the signals blocked, as every thread of the service is.
    std::thread loader([&] {
        try {
            loaded = source.Load(stop.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    bool stopped = false;
    // Woken by a signal at once, and every hundredth of a second to see whether the load is
    // done: a start waits at most that long after its catalogue is ready.
    constexpr timespec kTick{0, 10'000'000};
    while (!done && !stopped) {
        const int signal = sigtimedwait(&signals, nullptr, &kTick);
        stopped = signal == SIGINT || signal == SIGTERM;
    }
    if (stopped) stop.request_stop();
    loader.join();
    if (failure) std::rethrow_exception(failure);
    if (stopped) return std::nullopt;
    return loaded;
}

}  // namespace velmora::server
