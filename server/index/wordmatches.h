#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::server::index {

// The items whose titles hold a word of three or more characters, remembered per word.
//
// The grams of such a word only say that its pieces occur in a title, so each candidate's
// title has to be read. In a large catalogue a rare word's candidates lie far apart and every
// title read waits on memory: at a million items that wait made the check cost twice as much
// per candidate as at a hundred thousand. A publisher pages through a word's results, sorts
// them another way and narrows them by price or area, and each of those asks for the same
// word again; remembered, its items are one more sorted list to intersect, as a short word's
// grams are.
//
// The lists belong to one catalogue (an index is never changed once built), so nothing here
// goes stale. At most `maxItems` item numbers are kept in all, the least recently used word
// dropped first; a word with more matches than that is not kept. Safe to use from several
// threads.
class WordMatchCache final {
public:
    using Matches = std::shared_ptr<const std::vector<std::uint32_t>>;

    explicit WordMatchCache(std::size_t maxItems) : m_maxItems(maxItems) {}
    WordMatchCache(const WordMatchCache&) = delete;
    WordMatchCache& operator=(const WordMatchCache&) = delete;

    // The word's items in item order, or nullptr when they are not remembered.
    Matches Find(const std::string& word);
    void Keep(const std::string& word, Matches matches);
    // Forgets every word (the benchmarks time a word's first search with it).
    void Clear();

    std::size_t KeptItems() const;

private:
    using Recent = std::list<std::pair<std::string, Matches>>;  // most recently used first

    const std::size_t m_maxItems;
    mutable std::mutex m_mutex;
    Recent m_recent;
    std::unordered_map<std::string, Recent::iterator> m_byWord;
    std::size_t m_keptItems = 0;
};

}  // namespace velmora::server::index
