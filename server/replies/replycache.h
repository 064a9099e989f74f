#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora::server {

// Finished reply bodies of recent searches, least recently used first out. The catalogue does
// not change while the service runs, so the same search always has the same reply; publishers
// page through the same popular searches, and a hit skips the search and the XML writing.
// Safe to use from many threads.
class ReplyCache final {
public:
    ReplyCache(std::size_t maxEntries, std::size_t maxBytes);
    ReplyCache(const ReplyCache&) = delete;
    ReplyCache& operator=(const ReplyCache&) = delete;

    std::shared_ptr<const std::string> Find(const std::string& key);
    // A body larger than a quarter of the byte budget is not kept, so one huge reply cannot
    // empty the cache.
    void Store(const std::string& key, std::string body);

    std::size_t Entries() const;
    std::size_t Bytes() const;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const std::string> body;
    };
    using Order = std::list<Entry>;

    void EvictWhileOver();

    const std::size_t m_maxEntries;
    const std::size_t m_maxBytes;
    mutable std::mutex m_mutex;
    Order m_order;                                                  // most recently used first
    std::unordered_map<std::string_view, Order::iterator> m_byKey;  // views into m_order's keys
    std::size_t m_bytes = 0;
};

}  // namespace velmora::server
