#include "index/wordmatches.h"

namespace velmora::server::index {

WordMatchCache::Matches WordMatchCache::Find(const std::string& word) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_byWord.find(word);
    if (it == m_byWord.end()) return nullptr;
    m_recent.splice(m_recent.begin(), m_recent, it->second);
    return it->second->second;
}

void WordMatchCache::Keep(const std::string& word, Matches matches) {
    if (!matches || matches->size() > m_maxItems) return;
    const std::lock_guard lock(m_mutex);
    // Two searches may have found the same word at once; their lists are equal.
    if (m_byWord.contains(word)) return;
    m_recent.emplace_front(word, std::move(matches));
    m_byWord.emplace(word, m_recent.begin());
    m_keptItems += m_recent.front().second->size();
    while (m_keptItems > m_maxItems) {
        m_keptItems -= m_recent.back().second->size();
        m_byWord.erase(m_recent.back().first);
        m_recent.pop_back();
    }
}

void WordMatchCache::Clear() {
    const std::lock_guard lock(m_mutex);
    m_byWord.clear();
    m_recent.clear();
    m_keptItems = 0;
}

std::size_t WordMatchCache::KeptItems() const {
    const std::lock_guard lock(m_mutex);
    return m_keptItems;
}

}  // namespace velmora::server::index
