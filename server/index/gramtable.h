#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::server::index {

// Gram keys: a bigram is its two code points side by side (21 bits each); a unigram sets the
// top bit so the two kinds never collide.
constexpr std::uint64_t kUnigramTag = std::uint64_t{1} << 63;
constexpr std::uint64_t UnigramKey(char32_t c) { return kUnigramTag | c; }
constexpr std::uint64_t BigramKey(char32_t a, char32_t b) { return (std::uint64_t{a} << 21) | b; }

// Open addressing from gram key to term number. std::unordered_map costs a node and a cache
// miss per lookup; with tens of millions of lookups while indexing that dominated start-up.
class GramTable final {
public:
    static constexpr std::uint32_t kMissing = 0xFFFFFFFFu;
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::uint32_t Find(std::uint64_t key) const;
    std::uint32_t FindOrInsert(std::uint64_t key);
    std::size_t Size() const { return m_size; }

    // The slots as they are, for saving the table and taking it back; Adopt refuses slots
    // that could not have come from a table (a size that is not a power of two, a term number
    // out of range, a key twice), so a damaged copy never makes Find loop or read past the end.
    const std::vector<std::uint64_t>& Keys() const { return m_keys; }
    const std::vector<std::uint32_t>& Values() const { return m_values; }
    bool Adopt(std::vector<std::uint64_t> keys, std::vector<std::uint32_t> values);

private:
    static std::size_t Hash(std::uint64_t key);
    void Grow();

    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint32_t> m_values;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

}  // namespace velmora::server::index
