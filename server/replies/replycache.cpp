/*
 * Keeps finished reply bodies in a list ordered by last use, with a hash map from key to list
 * position. Find moves a hit to the front; Store inserts at the front, then drops entries from the
 * back until both the entry limit and the byte limit hold. One mutex guards the list, the map and
 * the byte count.
 */
#include "replies/replycache.h"

#include <utility>

namespace velmora::server {

ReplyCache::ReplyCache(std::size_t maxEntries, std::size_t maxBytes) : m_maxEntries(maxEntries), m_maxBytes(maxBytes) {}

std::shared_ptr<const std::string> ReplyCache::Find(const std::string& key) {
    std::lock_guard lock(m_mutex);
    const auto found = m_byKey.find(key);
    if (found == m_byKey.end()) {
        return nullptr;
    }
    m_order.splice(m_order.begin(), m_order, found->second);
    return found->second->body;
}

void ReplyCache::Store(const std::string& key, std::string body) {
    // The charge counts the key as well as the body, and EvictWhileOver subtracts the same sum.
    // With a 128 MiB budget, a key and body over 32 MiB together are never kept.
    const std::size_t size = key.size() + body.size();
    if (m_maxEntries == 0 || size > m_maxBytes / 4) {
        return;
    }
    auto shared = std::make_shared<const std::string>(std::move(body));
    std::lock_guard lock(m_mutex);
    if (const auto found = m_byKey.find(key); found != m_byKey.end()) {
        // Another thread answered the same search first; its body is the same.
        m_order.splice(m_order.begin(), m_order, found->second);
        return;
    }
    m_order.push_front(Entry{key, std::move(shared)});
    m_byKey.emplace(m_order.front().key, m_order.begin());
    m_bytes += size;
    EvictWhileOver();
}

void ReplyCache::EvictWhileOver() {
    while (!m_order.empty() && (m_order.size() > m_maxEntries || m_bytes > m_maxBytes)) {
        const Entry& last = m_order.back();
        m_bytes -= last.key.size() + last.body->size();
        // The map's key is a view of this entry's own string, so the map entry must be erased
        // before pop_back frees that string.
        m_byKey.erase(last.key);
        m_order.pop_back();
    }
}

std::size_t ReplyCache::Entries() const {
    std::lock_guard lock(m_mutex);
    return m_order.size();
}

std::size_t ReplyCache::Bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

}  // namespace velmora::server
