#include "index/grampostings.h"

#include <algorithm>

#include "platform/utf8.h"
#include "text/keywordtext.h"

namespace velmora::server::index {

namespace {

// The distinct term numbers of one title, sorted.
void TitleTerms(std::string_view title, GramTable& grams, std::vector<std::uint32_t>& terms) {
    std::vector<char32_t> cps = platform::DecodeCodePoints(title);
    terms.clear();
    for (std::size_t k = 0; k < cps.size(); ++k) {
        cps[k] = FoldCodePoint(cps[k]);
        terms.push_back(grams.FindOrInsert(UnigramKey(cps[k])));
        if (k > 0) terms.push_back(grams.FindOrInsert(BigramKey(cps[k - 1], cps[k])));
    }
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
}

}  // namespace

// Two passes over the titles instead of keeping every item's terms between them: the first
// numbers the grams and counts each list's length, the second fills the lists in place.
// Keeping the terms (about 24 per title) cost 100 MB at a million items, the peak of the
// whole load; decoding the titles twice costs less than that memory.
void BuildGramPostings(IndexData& d) {
    const std::uint32_t n = d.ItemCount();
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> terms;
    for (std::uint32_t i = 0; i < n; ++i) {
        TitleTerms(d.Title(i), d.grams, terms);
        if (counts.size() < d.grams.Size()) counts.resize(d.grams.Size(), 0);
        for (const std::uint32_t t : terms) ++counts[t];
    }
    counts.resize(d.grams.Size(), 0);
    d.postingStart.assign(counts.size() + 1, 0);
    for (std::size_t t = 0; t < counts.size(); ++t) d.postingStart[t + 1] = d.postingStart[t] + counts[t];
    d.postings.resize(d.postingStart.back());
    std::vector<std::uint32_t>& fill = counts;
    std::copy(d.postingStart.begin(), d.postingStart.end() - 1, fill.begin());
    // Items are visited in order, so every list comes out sorted.
    for (std::uint32_t i = 0; i < n; ++i) {
        TitleTerms(d.Title(i), d.grams, terms);
        for (const std::uint32_t t : terms) d.postings[fill[t]++] = i;
    }
}

void BuildDenseGramBits(IndexData& d) {
    const std::uint32_t n = d.ItemCount();
    const std::size_t terms = d.postingStart.empty() ? 0 : d.postingStart.size() - 1;
    const std::size_t words = static_cast<std::size_t>(n) / 64 + 1;
    d.denseBits.clear();
    d.denseBitsOf.assign(terms, IndexData::kNoDenseBits);
    // A catalogue of a few items would make every gram dense; a bitset then costs more than
    // the few probes of a short list.
    const std::uint32_t least = std::max<std::uint32_t>(n / IndexData::kDenseGramShare, 64);
    for (std::uint32_t t = 0; t < terms; ++t) {
        const std::span<const std::uint32_t> list = d.PostingsOf(t);
        if (list.size() < least) continue;
        std::vector<std::uint64_t> bits(words, 0);
        for (const std::uint32_t i : list) bits[i >> 6] |= std::uint64_t{1} << (i & 63);
        d.denseBitsOf[t] = static_cast<std::uint32_t>(d.denseBits.size());
        d.denseBits.push_back(std::move(bits));
    }
}

}  // namespace velmora::server::index
