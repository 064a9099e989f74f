#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "index/pageselect.h"
#include "index/queryplans.h"
#include "index/wordmatches.h"
#include "platform/utf8.h"
#include "text/keywordtext.h"

namespace velmora::server::index {

namespace {

// Sorted intersection; gallops through the longer list when the lengths differ a lot, which
// is the usual case for a rare gram against a common one.
void Intersect(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::vector<std::uint32_t>& out) {
    out.clear();
    if (a.size() > b.size()) std::swap(a, b);
    if (a.empty()) return;
    if (b.size() / a.size() > 16) {
        auto from = b.begin();
        for (const std::uint32_t value : a) {
            from = std::lower_bound(from, b.end(), value);
            if (from == b.end()) break;
            if (*from == value) out.push_back(value);
        }
        return;
    }
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
}

// The items on every list: the only list itself, or an intersection in scratch space of the
// thread, valid until the thread's next call. Bound to plain references once: every use of a
// thread_local with a constructor otherwise goes through its init-check wrapper, which in the
// candidate loops cost more than the tests themselves.
std::span<const std::uint32_t> Intersection(const std::vector<std::span<const std::uint32_t>>& lists) {
    if (lists.empty()) return {};
    thread_local std::vector<std::uint32_t> tlsScratchA;
    thread_local std::vector<std::uint32_t> tlsScratchB;
    std::vector<std::uint32_t>& scratchA = tlsScratchA;
    std::vector<std::uint32_t>& scratchB = tlsScratchB;
    std::span<const std::uint32_t> candidates = lists.front();
    for (std::size_t k = 1; k < lists.size() && !candidates.empty(); ++k) {
        Intersect(candidates, lists[k], scratchA);
        scratchB.swap(scratchA);
        candidates = scratchB;
    }
    return candidates;
}

void SortShortestFirst(std::vector<std::span<const std::uint32_t>>& lists) {
    std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
}

// Whether the item's title holds the word as it is written; a word with Latin letters (they
// are folded to lower case) is compared with the title folded.
bool TitleHolds(const IndexData& d, const std::string& word, bool fold, std::uint32_t i) {
    std::string_view haystack = d.Title(i);
    if (fold) {
        thread_local std::string tlsFolded;
        std::string& folded = tlsFolded;
        folded.assign(haystack.data(), haystack.size());
        for (char& ch : folded) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
        }
        haystack = folded;
    }
    return FindWord(haystack, word) != std::string_view::npos;
}

// The items of the whole catalogue whose titles hold a word of three or more characters:
// the candidates on all its bigrams' lists, each confirmed by its title (the grams only say
// that the word's pieces occur somewhere).
std::vector<std::uint32_t> ItemsHoldingWord(const IndexData& d, const std::string& word,
                                            const std::vector<char32_t>& codePoints) {
    std::vector<std::uint32_t> terms;
    for (std::size_t k = 1; k < codePoints.size(); ++k) {
        terms.push_back(d.grams.Find(BigramKey(codePoints[k - 1], codePoints[k])));
    }
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    std::vector<std::span<const std::uint32_t>> lists;
    for (const std::uint32_t term : terms) lists.push_back(d.PostingsOf(term));
    SortShortestFirst(lists);
    const std::span<const std::uint32_t> candidates = Intersection(lists);
    const bool fold = std::any_of(word.begin(), word.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
    std::vector<std::uint32_t> holding;
    holding.reserve(candidates.size());
    for (const std::uint32_t i : candidates) {
        if (TitleHolds(d, word, fold, i)) holding.push_back(i);
    }
    // Kept for many searches: no room for candidates that did not hold the word.
    if (holding.capacity() > 2 * holding.size()) holding.shrink_to_fit();
    return holding;
}

struct WordLists {
    std::vector<std::span<const std::uint32_t>> lists;  // shortest first, each within the scope
    // The lists' bitsets when every list has one (all its grams are dense), else empty.
    std::vector<const std::uint64_t*> denseBits;
    // What the lists of longer words point into, held for the search.
    std::vector<WordMatchCache::Matches> held;
};

// One list per gram of the words of one or two characters, which decide alone, and one per
// word of three or more characters: the items whose titles hold it, found once and
// remembered.
WordLists WordListsOf(const IndexData& d, WordMatchCache& remembered, const std::vector<std::string>& words,
                      SearchScope scope) {
    WordLists w;
    std::vector<std::uint32_t> terms;
    for (const std::string& word : words) {
        const std::vector<char32_t> cps = platform::DecodeCodePoints(word);
        if (cps.size() == 1) {
            terms.push_back(d.grams.Find(UnigramKey(cps[0])));
        } else if (cps.size() == 2) {
            terms.push_back(d.grams.Find(BigramKey(cps[0], cps[1])));
        } else if (cps.size() >= 3) {
            WordMatchCache::Matches holding = remembered.Find(word);
            if (!holding) {
                holding = std::make_shared<const std::vector<std::uint32_t>>(ItemsHoldingWord(d, word, cps));
                remembered.Keep(word, holding);
            }
            w.held.push_back(std::move(holding));
        }
    }
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    for (const std::uint32_t term : terms) {
        w.lists.push_back(d.PostingsOf(term));
        w.denseBits.push_back(d.DenseBitsOf(term));
    }
    for (const WordMatchCache::Matches& holding : w.held) {
        w.lists.emplace_back(*holding);
        w.denseBits.push_back(nullptr);
    }
    if (std::find(w.denseBits.begin(), w.denseBits.end(), nullptr) != w.denseBits.end()) w.denseBits.clear();
    for (auto& list : w.lists) {
        const auto first = std::lower_bound(list.begin(), list.end(), scope.lo);
        const auto last = std::lower_bound(first, list.end(), scope.hi);
        list = list.subspan(static_cast<std::size_t>(first - list.begin()), static_cast<std::size_t>(last - first));
    }
    SortShortestFirst(w.lists);
    return w;
}

// The processor's population count where it has one (every x86-64 processor of the last
// fifteen years): built for the baseline instruction set, std::popcount is a library call
// per word, which took most of the count's time. Not under ThreadSanitizer: the clone's
// resolver runs while the loader relocates the program, before the sanitizer's runtime is up,
// and its instrumented entry crashes every program that links this file.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VELMORA_WITH_POPCNT __attribute__((target_clones("popcnt", "default")))
#else
#define VELMORA_WITH_POPCNT
#endif

// The items of the scope on every bitset that pass the filter.
VELMORA_WITH_POPCNT std::size_t CountDense(const std::vector<const std::uint64_t*>& denseBits, SearchScope scope,
                                           const ItemFilter& filter) {
    if (scope.lo >= scope.hi) return 0;
    std::size_t total = 0;
    const std::size_t first = scope.lo >> 6;
    const std::size_t last = (scope.hi - 1) >> 6;
    for (std::size_t k = first; k <= last; ++k) {
        std::uint64_t word = filter.PassWord(k);
        for (const std::uint64_t* bits : denseBits) word &= bits[k];
        if (k == first) word &= ~std::uint64_t{0} << (scope.lo & 63);
        if (k == last) word &= ~std::uint64_t{0} >> (63 - ((scope.hi - 1) & 63));
        total += static_cast<std::size_t>(std::popcount(word));
    }
    return total;
}

// About how far down the ranking the walk for `need` matches goes, from a sample of the
// shortest list: some hundreds of its items, tallied per stretch of the ranking as the tally
// plan does with all of them. Only a cost estimate; the walk keeps its own step limit.
std::size_t SampledWalkSteps(const IndexData& d, SortKey sort, std::span<const std::uint32_t> list,
                             const ItemFilter& filter, std::size_t need) {
    constexpr std::size_t kSample = 512;
    const std::size_t stride = std::max<std::size_t>(1, list.size() / kSample);
    const std::uint8_t* bucket = d.rankBucket[static_cast<std::size_t>(sort)].data();
    std::array<std::uint32_t, IndexData::kRankBuckets> tally{};
    for (std::size_t k = 0; k < list.size(); k += stride) {
        tally[bucket[list[k]]] += static_cast<std::uint32_t>(filter.PassBit(list[k]));
    }
    std::size_t seen = 0;
    for (std::size_t b = 0; b < IndexData::kRankBuckets; ++b) {
        seen += tally[b] * stride;
        if (seen >= need) return (b + 1) * d.ItemCount() / IndexData::kRankBuckets;
    }
    return d.ItemCount();
}

// Words whose grams are all dense, with at most the credit and guarantee bounds: the count
// is a popcount of the grams' and the filter's bitsets, 64 items a step, and the page is
// walked from the top of the ranking asking bits. A common word's matches are many, so the
// walk is usually short; but a word whose items crowd the bottom of this ranking would walk
// it nearly whole, so the walk gives up after `budget` steps (about what the tally plan
// costs) and false tells the caller to use that plan instead.
bool SearchDense(const IndexData& d, const ItemQuery& query, const WordLists& w, SearchScope scope,
                 const ItemFilter& filter, std::size_t budget, ItemQueryResult& result) {
    const std::size_t total = CountDense(w.denseBits, scope, filter);
    result.total = total;
    const std::size_t need = std::min(total, query.offset + query.limit);
    if (query.offset >= need) return true;
    if (SampledWalkSteps(d, query.sort, w.lists.front(), filter, need) > budget) return false;
    const std::size_t pageStart = result.items.size();
    const auto onEveryBitset = [&](std::uint32_t i) {
        if (i < scope.lo || i >= scope.hi || filter.PassBit(i) == 0) return false;
        for (const std::uint64_t* bits : w.denseBits) {
            if (((bits[i >> 6] >> (i & 63)) & 1) == 0) return false;
        }
        return true;
    };
    if (WalkRanking(d, query.sort, query.offset, need, onEveryBitset, result.items, budget) == need) return true;
    result.items.resize(pageStart);
    return false;
}

}  // namespace

// The page needs only the top `offset + limit` matches, and the total needs only a count, so
// the plan tests every candidate once with the cheapest test that decides it, and finds the
// page from that same pass (CountAndSelectPage):
// - When every list has a bitset (the grams of words of one or two characters that many
//   items share) and the filter has only the credit and guarantee bounds (what the search
//   form sends), the candidates are tested as bits of the filter bitsets, without collecting
//   them.
// - Otherwise the candidates are the lists' intersection; with area or price conditions each
//   is tested once and the matches are kept and ranked.
void SearchByWords(const IndexData& d, WordMatchCache& remembered, const ItemQuery& query,
                   const std::vector<std::string>& words, SearchScope scope, const ItemFilter& filter,
                   ItemQueryResult& result) {
    const WordLists w = WordListsOf(d, remembered, words, scope);
    const bool byFilter = filter.Any();
    if (!w.denseBits.empty() && (!byFilter || filter.BitsOnly()) &&
        SearchDense(d, query, w, scope, filter, w.lists.front().size() / 2, result)) {
        return;
    }
    const std::span<const std::uint32_t> candidates = Intersection(w.lists);
    const auto everyOne = [](std::uint32_t) { return std::uint32_t{1}; };
    if (!byFilter) {
        result.total = CountAndSelectPage(d, query.sort, candidates, everyOne, query.offset, query.limit, result.items);
        return;
    }
    if (filter.BitsOnly()) {
        result.total = CountAndSelectPage(
            d, query.sort, candidates, [&](std::uint32_t i) { return static_cast<std::uint32_t>(filter.PassBit(i)); },
            query.offset, query.limit, result.items);
        return;
    }
    // Area or price tests cost more than keeping the few that pass.
    thread_local std::vector<std::uint32_t> tlsMatches;
    std::vector<std::uint32_t>& matches = tlsMatches;
    matches.clear();
    for (const std::uint32_t i : candidates) {
        if (filter.Passes(i)) matches.push_back(i);
    }
    result.total = CountAndSelectPage(d, query.sort, matches, everyOne, query.offset, query.limit, result.items);
}

}  // namespace velmora::server::index
