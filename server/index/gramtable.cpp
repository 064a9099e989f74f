#include "index/gramtable.h"

#include <algorithm>

namespace velmora::server::index {

std::size_t GramTable::Hash(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
}

std::uint32_t GramTable::Find(std::uint64_t key) const {
    if (m_keys.empty() || key == kEmpty) return kMissing;
    std::size_t slot = Hash(key) & m_mask;
    while (true) {
        if (m_keys[slot] == kEmpty) return kMissing;
        if (m_keys[slot] == key) return m_values[slot];
        slot = (slot + 1) & m_mask;
    }
}

std::uint32_t GramTable::FindOrInsert(std::uint64_t key) {
    if ((m_size + 1) * 2 > m_keys.size()) Grow();
    std::size_t slot = Hash(key) & m_mask;
    while (true) {
        if (m_keys[slot] == key) return m_values[slot];
        if (m_keys[slot] == kEmpty) {
            m_keys[slot] = key;
            m_values[slot] = static_cast<std::uint32_t>(m_size);
            return static_cast<std::uint32_t>(m_size++);
        }
        slot = (slot + 1) & m_mask;
    }
}

void GramTable::Grow() {
    const std::size_t capacity = m_keys.empty() ? 1024 : m_keys.size() * 2;
    std::vector<std::uint64_t> keys(capacity, kEmpty);
    std::vector<std::uint32_t> values(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == kEmpty) continue;
        std::size_t slot = Hash(m_keys[i]) & mask;
        while (keys[slot] != kEmpty) slot = (slot + 1) & mask;
        keys[slot] = m_keys[i];
        values[slot] = m_values[i];
    }
    m_keys.swap(keys);
    m_values.swap(values);
    m_mask = mask;
}

bool GramTable::Adopt(std::vector<std::uint64_t> keys, std::vector<std::uint32_t> values) {
    const std::size_t capacity = keys.size();
    if (capacity != values.size()) return false;
    if (capacity != 0 && (capacity & (capacity - 1)) != 0) return false;
    std::size_t used = 0;
    for (const std::uint64_t key : keys) used += key != kEmpty ? 1 : 0;
    // At least one empty slot, or a lookup of a missing key would never stop.
    if (capacity != 0 && used * 2 > capacity) return false;
    // Term numbers are 0..used-1, each once.
    std::vector<bool> seen(used, false);
    for (std::size_t i = 0; i < capacity; ++i) {
        if (keys[i] == kEmpty) continue;
        if (values[i] >= used || seen[values[i]]) return false;
        seen[values[i]] = true;
    }
    m_keys = std::move(keys);
    m_values = std::move(values);
    m_mask = capacity == 0 ? 0 : capacity - 1;
    m_size = used;
    // Every key must be reachable from its home slot, or Find would miss it.
    for (std::size_t i = 0; i < capacity; ++i) {
        if (m_keys[i] != kEmpty && Find(m_keys[i]) != m_values[i]) {
            *this = GramTable();
            return false;
        }
    }
    return true;
}

}  // namespace velmora::server::index
