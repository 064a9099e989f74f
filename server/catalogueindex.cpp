/*
 * Builds a read-only, in-memory index of a catalogue from a SQLite database and answers item
 * searches against it. Load wraps Build. Build reads the categories and numbers them depth-first.
 * It reads items into parallel column vectors, with their strings packed into one arena, then
 * reorders the items so that every category's subtree covers one contiguous range of item numbers.
 * It then adds filter bitsets, per-block summaries, one ranking per sort key (built on a second
 * thread) and gram posting lists over the folded titles. Search narrows to a category range,
 * intersects postings for keywords, applies the price, credit, guarantee and area filters, and
 * pages the matches in the chosen ranking; the accessors below read the same Data by the reordered
 * item numbers.
 */
#include "catalogueindex.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <numeric>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

#include "keywordtext.h"
#include "platform/utf8.h"

namespace velmora::server {

namespace {

// A slice of Data::arena. Both fields are 32-bit, which is why Build stops loading once the arena
// nears 4 GB.
struct StrRef {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Gram keys: a bigram is its two code points side by side (21 bits each); a unigram sets the
// top bit so the two kinds never collide.
constexpr std::uint64_t kUnigramTag = std::uint64_t{1} << 63;
// A bigram's first code point occupies bits 21 to 41, so while code points stay below 2^21 a
// bigram key never reaches bit 63 and never equals the all-ones empty marker.
constexpr std::uint64_t UnigramKey(char32_t c) { return kUnigramTag | c; }
constexpr std::uint64_t BigramKey(char32_t a, char32_t b) { return (std::uint64_t{a} << 21) | b; }

// Open addressing from gram key to term number. std::unordered_map costs a node and a cache
// miss per lookup; with tens of millions of lookups while indexing that dominated start-up.
class GramTable final {
public:
    // Term numbers are handed out densely from 0, so this value cannot be a real term below 2^32-1
    // terms.
    static constexpr std::uint32_t kMissing = 0xFFFFFFFFu;

    // Linear probing. An empty slot ends the chain because keys are never removed, and the loop
    // always meets one because FindOrInsert keeps at least half the slots empty.
    std::uint32_t Find(std::uint64_t key) const {
        if (m_keys.empty()) return kMissing;
        std::size_t slot = Hash(key) & m_mask;
        while (true) {
            if (m_keys[slot] == kEmpty) return kMissing;
            if (m_keys[slot] == key) return m_values[slot];
            slot = (slot + 1) & m_mask;
        }
    }

    std::uint32_t FindOrInsert(std::uint64_t key) {
        // Keeps the table at most half full. On the first call (0+1)*2 > 0 with no slots, so this
        // allocates 1024; capacity stays a power of two, which lets the mask replace a modulo.
        if ((m_size + 1) * 2 > m_keys.size()) Grow();
        std::size_t slot = Hash(key) & m_mask;
        while (true) {
            if (m_keys[slot] == key) return m_values[slot];
            if (m_keys[slot] == kEmpty) {
                m_keys[slot] = key;
                // The value is the insertion count, so terms are numbered 0..Size()-1 with no
                // gaps; the posting build indexes counts and postingStart by it.
                m_values[slot] = static_cast<std::uint32_t>(m_size);
                return static_cast<std::uint32_t>(m_size++);
            }
            slot = (slot + 1) & m_mask;
        }
    }

    std::size_t Size() const { return m_size; }

private:
    // Marks a free slot; all-ones is a value no gram key takes for code points below 2^21.
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    // Only the low bits pick a slot, and with 1024 slots a bigram's first code point (bits 21 and
    // up) and a unigram's tag would otherwise never influence the slot; the shift-multiply-shift
    // spreads the high bits downward.
    static std::size_t Hash(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }

    // Doubles the capacity and reinserts each key together with its old value, so term numbers
    // already handed out stay the same.
    void Grow() {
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

    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint32_t> m_values;
    // Capacity minus one, and 0 before the first Grow, when Find returns early on an empty table.
    std::size_t m_mask = 0;
    // Number of keys stored, which is also the next term number to hand out.
    std::size_t m_size = 0;
};

// Sorted intersection; gallops through the longer list when the lengths differ a lot, which
// is the usual case for a rare gram against a common one.
void Intersect(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::vector<std::uint32_t>& out) {
    // Both inputs must be ascending and free of duplicates, as posting lists are. The output is
    // cleared first, so it must not alias either input.
    out.clear();
    if (a.size() > b.size()) std::swap(a, b);
    if (a.empty()) return;
    // Example: 100 against 5000 gives a ratio of 50, so each of the 100 values is found by binary
    // search from where the previous search stopped, about 100*13 comparisons instead of a
    // 5100-step merge.
    if (b.size() / a.size() > 16) {
        auto from = b.begin();
        for (const std::uint32_t value : a) {
            from = std::lower_bound(from, b.end(), value);
            // Once b is exhausted, the later and larger values of a cannot match.
            if (from == b.end()) break;
            if (*from == value) out.push_back(value);
        }
        return;
    }
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
}

// A NULL column gives an empty view. The view points into SQLite's row buffer and is valid only
// until the next step, so every caller copies it at once into a string or the arena.
std::string_view ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

// Finalizes the statement on every return path, including early error returns and exceptions. It
// is not copyable, so each handle is finalized exactly once.
struct Statement final {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

// Exact, case-sensitive match; any other text, including an empty one, gives nullopt.
std::optional<SortKey> ParseSortKey(std::string_view text) {
    if (text == "commissionVolume_desc") return SortKey::CommissionVolumeDesc;
    if (text == "price_asc") return SortKey::PriceAsc;
    if (text == "price_desc") return SortKey::PriceDesc;
    if (text == "credit_desc") return SortKey::CreditDesc;
    if (text == "commissionNum_desc") return SortKey::CommissionNumDesc;
    return std::nullopt;
}

// Every per-item vector is indexed by the same item number, the position assigned by the reorder
// in Build.
struct CatalogueIndex::Data {
    std::string arena;

    // Per item, in item-number order.
    std::vector<std::int64_t> numIid;
    std::vector<StrRef> title, nick, picture, detailUrl, shopTitle;
    std::vector<std::uint32_t> province, city;  // place numbers; 0 is the unknown place ""
    std::vector<std::int64_t> cid, price, volume, commissionRate, commissionNum, commissionVolume;
    // credit is 0 for unknown, 1..20 otherwise; guarantee is 0 or 1.
    std::vector<std::uint8_t> credit, guarantee;

    // The fields every filter reads, side by side, so that testing one candidate touches one
    // cache line instead of four arrays.
    struct Hot {
        std::int64_t price = 0;
        std::uint32_t province = 0;
        std::uint32_t city = 0;
        std::uint8_t credit = 0;
        std::uint8_t guarantee = 0;
    };
    // Filled only after the reorder, so hot[i] describes the same item as price[i]; Search reads
    // it for the area and price tests.
    std::vector<Hot> hot;

    // Bitsets over item numbers for the credit and guarantee tests: 125 KB each for a million
    // items, so they stay in the cache while a long posting list is filtered. creditAtLeast[k]
    // holds the items whose known credit is at least k+1, creditAtMost[k] at most k+1.
    std::array<std::vector<std::uint64_t>, 20> creditAtLeast;
    std::array<std::vector<std::uint64_t>, 20> creditAtMost;
    std::vector<std::uint64_t> guaranteed;
    // Price extremes over all items, left at 0 for an empty catalogue; Search skips the price test
    // when the query bounds enclose both.
    std::int64_t minPrice = 0;
    std::int64_t maxPrice = 0;

    // i must be below 64 times the word count; Build sizes every bitset to n/64+1 words.
    static bool Bit(const std::vector<std::uint64_t>& bits, std::uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }

    // Place 0 is the empty string, preloaded together with its placeIds entry, so a NULL or empty
    // province or city maps to 0 without growing the table.
    std::vector<std::string> places{std::string()};
    // Looked up by string_view while loading: two million lookups, no temporary strings.
    struct TextHash {
        using is_transparent = void;
        // std::string keys hash through string_view too, so a string and a view with the same
        // bytes land in the same bucket.
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> placeIds{{std::string(), 0}};

    std::vector<std::uint32_t> byNumIid;  // item numbers ordered by num_iid
    // ranked[k] lists item numbers from first to last under sort key k.
    std::array<std::vector<std::uint32_t>, kSortKeyCount> ranked;
    // The inverse of ranked: rankOf[k][ranked[k][r]] == r. Search uses it to sort matches by rank
    // without comparing fields.
    std::array<std::vector<std::uint32_t>, kSortKeyCount> rankOf;

    std::vector<CategoryRecord> categories;  // by cid
    // cid to position in categories; on a duplicate cid, the first row wins.
    std::unordered_map<std::int64_t, std::size_t> categoryPos;
    // Parent cid to child positions, sorted by (sortOrder, cid). Key 0 holds the top-level
    // categories and the self-parented ones.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
    // cid to the half-open item range [lo, hi) of its whole subtree.
    std::unordered_map<std::int64_t, std::pair<std::uint32_t, std::uint32_t>> subtreeItems;

    // Per block of kBlock consecutive items: price bounds and item counts per credit level
    // (0 = unknown), all items and guaranteed ones. Lets a price/credit/guarantee count
    // skip whole blocks, which is what the search form's default bounds ask for.
    static constexpr std::uint32_t kBlock = 256;
    // Credit levels 0 (unknown) through 20, one count slot each.
    static constexpr std::size_t kLevels = 21;
    std::vector<std::int64_t> blockMinPrice, blockMaxPrice;
    // Count of level L in block b at b*kLevels+L. A block holds 256 items, so 16 bits suffice.
    std::vector<std::uint16_t> blockCredit, blockCreditGuaranteed;

    GramTable grams;
    // Term t's items are postings[postingStart[t], postingStart[t+1]); the vector has one entry
    // more than there are terms.
    std::vector<std::uint32_t> postingStart;
    std::vector<std::uint32_t> postings;

    // Refs are offsets, not pointers, so they survive the arena's reallocation while loading and
    // at the final shrink.
    std::string_view Str(StrRef ref) const { return std::string_view(arena).substr(ref.offset, ref.length); }

    // Strings are appended without separators. An empty text gives a zero-length ref at the
    // current end.
    StrRef Add(std::string_view text) {
        StrRef ref{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(text.size())};
        arena.append(text);
        return ref;
    }

    // Interns a place name: the same name always returns the same number, and the empty name
    // returns 0 from the preloaded entry.
    std::uint32_t Place(std::string_view name) {
        auto it = placeIds.find(name);
        if (it != placeIds.end()) return it->second;
        const auto id = static_cast<std::uint32_t>(places.size());
        places.emplace_back(name);
        placeIds.emplace(std::string(name), id);
        return id;
    }

    // A gram that no title contains gives an empty span. term+1 is always a valid index because of
    // postingStart's extra entry.
    std::span<const std::uint32_t> Postings(std::uint64_t key) const {
        const std::uint32_t term = grams.Find(key);
        if (term == GramTable::kMissing) return {};
        return std::span<const std::uint32_t>(postings).subspan(postingStart[term],
                                                                postingStart[term + 1] - postingStart[term]);
    }
};

CatalogueIndex::CatalogueIndex() : m_data(std::make_unique<Data>()) {}
CatalogueIndex::~CatalogueIndex() = default;

namespace {

// Appends the rows in cid order. On a prepare or step failure it sets *error (when given) and
// returns false.
bool LoadCategories(sqlite3* db, CatalogueIndex* /*unused*/, std::vector<CategoryRecord>& out, std::string* error) {
    Statement st;
    if (sqlite3_prepare_v2(db,
                           "SELECT cid, parent_cid, name, is_parent, status, sort_order FROM categories ORDER BY cid",
                           -1, &st.stmt, nullptr) != SQLITE_OK) {
        if (error) *error = std::string("cannot read categories: ") + sqlite3_errmsg(db);
        return false;
    }
    int rc = 0;
    // Stops at the first result other than a row; anything but DONE counts as a read error.
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        CategoryRecord c;
        c.cid = sqlite3_column_int64(st.stmt, 0);
        c.parentCid = sqlite3_column_int64(st.stmt, 1);
        c.name = std::string(ColumnText(st.stmt, 2));
        c.isParent = sqlite3_column_int64(st.stmt, 3) != 0;
        c.status = std::string(ColumnText(st.stmt, 4));
        c.sortOrder = sqlite3_column_int64(st.stmt, 5);
        out.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = std::string("cannot read categories: ") + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// New position k takes the old element order[k]. order must be a permutation of 0..size-1.
template <typename T>
void Permute(std::vector<T>& values, const std::vector<std::uint32_t>& order) {
    std::vector<T> out;
    out.reserve(order.size());
    for (const std::uint32_t from : order) out.push_back(values[from]);
    values.swap(out);
}

// One hook for the whole process. It is called from the loading thread and also from the rankings
// thread, so it may run on two threads at the same time.
CatalogueIndex::LoadStepHook g_loadStepHook = nullptr;

void BeginLoadStep(std::string_view step) {
    if (g_loadStepHook) g_loadStepHook(step);
}

}  // namespace

// A plain global with no locking, read throughout Build, so it is set before a load starts.
void CatalogueIndex::SetLoadStepHook(LoadStepHook hook) { g_loadStepHook = hook; }

// Only bad_alloc is turned into a null result with a message; other exceptions propagate. A
// bad_alloc thrown on the rankings thread is rethrown in Build and also ends up here.
std::unique_ptr<CatalogueIndex> CatalogueIndex::Load(sqlite3* db, std::string* error) {
    // Nearly every step allocates in proportion to the catalogue; running out of memory in
    // any of them is the same failure with the same reason, never an escape to terminate.
    try {
        return Build(db, error);
    } catch (const std::bad_alloc&) {
        if (error) *error = "not enough memory to load the catalogue";
        return nullptr;
    }
}

// Returns null with *error set (error may be null) when SQL fails or the catalogue exceeds the
// 32-bit limits.
std::unique_ptr<CatalogueIndex> CatalogueIndex::Build(sqlite3* db, std::string* error) {
    std::unique_ptr<CatalogueIndex> index(new CatalogueIndex());
    Data& d = *index->m_data;

    BeginLoadStep("categories");
    if (!LoadCategories(db, index.get(), d.categories, error)) return nullptr;
    for (std::size_t i = 0; i < d.categories.size(); ++i) d.categoryPos.emplace(d.categories[i].cid, i);
    for (std::size_t i = 0; i < d.categories.size(); ++i) {
        const CategoryRecord& c = d.categories[i];
        // A category naming itself as parent would hang the tree walk; it becomes top level.
        const std::int64_t parent = c.parentCid == c.cid ? 0 : c.parentCid;
        // A parent cid of 0 also files a category under the top level.
        d.children[parent].push_back(i);
    }
    for (auto& [parent, list] : d.children) {
        // The order of sortOrder, then cid, fixes both what Children returns and the depth-first
        // numbering, and so the item order.
        std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
            const CategoryRecord& x = d.categories[a];
            const CategoryRecord& y = d.categories[b];
            return std::tie(x.sortOrder, x.cid) < std::tie(y.sortOrder, y.cid);
        });
    }

    BeginLoadStep("tree");
    // Depth-first numbering of the categories. Categories whose parent does not exist are
    // walked as extra roots, and a visited mark stops a cycle in the parent links.
    std::unordered_map<std::int64_t, std::uint32_t> dfsPos;
    std::unordered_map<std::int64_t, std::uint32_t> dfsEnd;
    {
        std::vector<std::int64_t> roots;
        // operator[] creates an empty top-level list when there is none, so the loop also runs on
        // a catalogue with no categories.
        for (const std::size_t i : d.children[0]) roots.push_back(d.categories[i].cid);
        for (const CategoryRecord& c : d.categories) {
            // A parent cid that names no loaded category makes the category a root of its own.
            if (c.parentCid != 0 && c.parentCid != c.cid && !d.categoryPos.contains(c.parentCid))
                roots.push_back(c.cid);
        }
        std::uint32_t next = 0;
        // Recursion depth equals the depth of the category tree.
        std::function<void(std::int64_t)> walk = [&](std::int64_t cid) {
            // A category already numbered keeps its first number, so it is never numbered twice
            // through two routes.
            if (dfsPos.contains(cid)) return;
            dfsPos[cid] = next++;
            auto it = d.children.find(cid);
            if (it != d.children.end()) {
                for (const std::size_t child : it->second) walk(d.categories[child].cid);
            }
            dfsEnd[cid] = next;
        };
        for (const std::int64_t root : roots) walk(root);
        // Categories caught only in a cycle get numbers of their own.
        for (const CategoryRecord& c : d.categories) {
            // Each of these gets an end one past its own number, so its subtree range holds only
            // its own items.
            if (!dfsPos.contains(c.cid)) {
                dfsPos[c.cid] = next++;
                dfsEnd[c.cid] = next;
            }
        }
    }

    BeginLoadStep("items");
    Statement st;
    // No ORDER BY: the rows are reordered after reading anyway.
    if (sqlite3_prepare_v2(db,
                           "SELECT num_iid, title, nick, price_cents, picture, detail_url, cid, province, city, "
                           "seller_credit_score, guarantee, volume, commission_rate, commission_num, "
                           "commission_volume_cents, shop_title FROM items",
                           -1, &st.stmt, nullptr) != SQLITE_OK) {
        if (error) *error = std::string("cannot read items: ") + sqlite3_errmsg(db);
        return nullptr;
    }
    int rc = 0;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        d.numIid.push_back(sqlite3_column_int64(st.stmt, 0));
        d.title.push_back(d.Add(ColumnText(st.stmt, 1)));
        d.nick.push_back(d.Add(ColumnText(st.stmt, 2)));
        d.price.push_back(sqlite3_column_int64(st.stmt, 3));
        d.picture.push_back(d.Add(ColumnText(st.stmt, 4)));
        d.detailUrl.push_back(d.Add(ColumnText(st.stmt, 5)));
        d.cid.push_back(sqlite3_column_int64(st.stmt, 6));
        d.province.push_back(d.Place(ColumnText(st.stmt, 7)));
        d.city.push_back(d.Place(ColumnText(st.stmt, 8)));
        std::int64_t credit = 0;
        // A NULL credit, or one outside 1..20, is stored as 0 (unknown). Example: 25 becomes 0 and
        // 7 stays 7.
        if (sqlite3_column_type(st.stmt, 9) != SQLITE_NULL) credit = sqlite3_column_int64(st.stmt, 9);
        d.credit.push_back(credit >= 1 && credit <= 20 ? static_cast<std::uint8_t>(credit) : 0);
        d.guarantee.push_back(sqlite3_column_int64(st.stmt, 10) != 0 ? 1 : 0);
        d.volume.push_back(sqlite3_column_int64(st.stmt, 11));
        d.commissionRate.push_back(sqlite3_column_int64(st.stmt, 12));
        d.commissionNum.push_back(sqlite3_column_int64(st.stmt, 13));
        d.commissionVolume.push_back(sqlite3_column_int64(st.stmt, 14));
        d.shopTitle.push_back(d.Add(ColumnText(st.stmt, 15)));
        // Checked after each row, this keeps arena offsets in StrRef's 32 bits with a margin and
        // keeps item numbers below 0xFFFFFFFF.
        if (d.arena.size() > 0xF0000000u || d.numIid.size() >= 0xFFFFFFF0u) {
            if (error) *error = "catalogue too large for the in-memory index";
            return nullptr;
        }
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = std::string("cannot read items: ") + sqlite3_errmsg(db);
        return nullptr;
    }

    BeginLoadStep("order");
    const auto n = static_cast<std::uint32_t>(d.numIid.size());
    // Items whose cid names no category get the largest number, so they sort after every
    // categorized item and fall outside every subtree range.
    constexpr std::uint32_t kNoCategory = 0xFFFFFFFFu;
    std::vector<std::uint32_t> itemDfs(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto it = dfsPos.find(d.cid[i]);
        itemDfs[i] = it == dfsPos.end() ? kNoCategory : it->second;
    }
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Sorting by depth-first number, then num_iid, puts each subtree's items, whose numbers lie in
    // [pos, end), side by side.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(itemDfs[a], d.numIid[a]) < std::tie(itemDfs[b], d.numIid[b]);
    });
    // Every per-item vector has to be permuted with the same order, or the columns would describe
    // different items; a new column needs its own line here. itemDfs is permuted too, so the
    // lower_bound searches below see it sorted.
    Permute(itemDfs, order);
    Permute(d.numIid, order);
    Permute(d.title, order);
    Permute(d.nick, order);
    Permute(d.picture, order);
    Permute(d.detailUrl, order);
    Permute(d.shopTitle, order);
    Permute(d.province, order);
    Permute(d.city, order);
    Permute(d.cid, order);
    Permute(d.price, order);
    Permute(d.volume, order);
    Permute(d.commissionRate, order);
    Permute(d.commissionNum, order);
    Permute(d.commissionVolume, order);
    Permute(d.credit, order);
    Permute(d.guarantee, order);

    // Item ranges of every category's subtree.
    for (const auto& [cid, pos] : dfsPos) {
        // lo is the first item numbered at least pos, and hi the first at least end. Example:
        // A=[0,3) over item numbers [0,1,1,2,5] gives [0,4). A category with no items gets lo ==
        // hi.
        const std::uint32_t end = dfsEnd[cid];
        const auto lo =
            static_cast<std::uint32_t>(std::lower_bound(itemDfs.begin(), itemDfs.end(), pos) - itemDfs.begin());
        const auto hi =
            static_cast<std::uint32_t>(std::lower_bound(itemDfs.begin(), itemDfs.end(), end) - itemDfs.begin());
        d.subtreeItems.emplace(cid, std::make_pair(lo, hi));
    }

    // Built after the reorder, so hot stays in item-number order.
    d.hot.resize(n);
    for (std::uint32_t i = 0; i < n; ++i)
        d.hot[i] = {d.price[i], d.province[i], d.city[i], d.credit[i], d.guarantee[i]};
    // Always at least one word, so an empty catalogue still gets valid bitsets. Example: n=128
    // gives 3 words.
    const std::size_t words = static_cast<std::size_t>(n) / 64 + 1;
    for (auto& bits : d.creditAtLeast) bits.assign(words, 0);
    for (auto& bits : d.creditAtMost) bits.assign(words, 0);
    d.guaranteed.assign(words, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i & 63);
        if (d.guarantee[i] != 0) d.guaranteed[i >> 6] |= bit;
        const int credit = d.credit[i];
        // Unknown credit sets no bit in either family, so any credit filter rejects the item.
        if (credit == 0) continue;
        // Example: credit 5 sets creditAtLeast[0..4] (k = 1..5) and creditAtMost[4..19] (k =
        // 5..20).
        for (int k = 1; k <= 20; ++k) {
            if (credit >= k) d.creditAtLeast[k - 1][i >> 6] |= bit;
            if (credit <= k) d.creditAtMost[k - 1][i >> 6] |= bit;
        }
    }
    // With no items the price bounds stay 0.
    if (n > 0) {
        const auto [lowest, highest] = std::minmax_element(d.price.begin(), d.price.end());
        d.minPrice = *lowest;
        d.maxPrice = *highest;
    }

    // Rounded up, so the last block may be partial. Example: n=1000 gives 4 blocks, the last
    // holding 232 items.
    const std::size_t blocks = (static_cast<std::size_t>(n) + Data::kBlock - 1) / Data::kBlock;
    // The extreme starting values let the first item of each block set both bounds.
    d.blockMinPrice.assign(blocks, INT64_MAX);
    d.blockMaxPrice.assign(blocks, INT64_MIN);
    d.blockCredit.assign(blocks * Data::kLevels, 0);
    d.blockCreditGuaranteed.assign(blocks * Data::kLevels, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t b = i / Data::kBlock;
        d.blockMinPrice[b] = std::min(d.blockMinPrice[b], d.price[i]);
        d.blockMaxPrice[b] = std::max(d.blockMaxPrice[b], d.price[i]);
        // The credit value (0..20) is used directly as the level slot.
        ++d.blockCredit[b * Data::kLevels + d.credit[i]];
        if (d.guarantee[i] != 0) ++d.blockCreditGuaranteed[b * Data::kLevels + d.credit[i]];
    }

    // Item numbers ordered by num_iid, for FindItem's binary search. The sort is not stable, so
    // with a duplicate num_iid FindItem returns whichever copy sorts first.
    d.byNumIid.resize(n);
    std::iota(d.byNumIid.begin(), d.byNumIid.end(), 0u);
    std::sort(d.byNumIid.begin(), d.byNumIid.end(),
              [&](std::uint32_t a, std::uint32_t b) { return d.numIid[a] < d.numIid[b]; });

    // The rankings and the gram postings read the same item data and write separate members;
    // built side by side they take the longer of the two instead of the sum.
    // What the rankings thread threw, rethrown here after the join so that it is handled
    // like a failure on this thread.
    std::exception_ptr rankingsFailure;
    // A jthread, so that a failure while building the postings still joins it.
    std::jthread rankings([&] {
        try {
            // This thread writes only ranked and rankOf and reads item columns that no longer
            // change. The postings block writes grams, postingStart and postings, so the two never
            // write the same member. The by-reference captures stay valid until the join below.
            BeginLoadStep("rankings");
            // Rankings. Ties go to the smaller num_iid so that pages never shuffle between requests.
            auto rank = [&](SortKey key, auto before) {
                // Sorts all item numbers by before, breaks ties by smaller num_iid, then fills
                // rankOf as the inverse.
                auto& ranked = d.ranked[static_cast<std::size_t>(key)];
                ranked.resize(n);
                std::iota(ranked.begin(), ranked.end(), 0u);
                std::sort(ranked.begin(), ranked.end(), [&](std::uint32_t a, std::uint32_t b) {
                    if (before(a, b)) return true;
                    if (before(b, a)) return false;
                    return d.numIid[a] < d.numIid[b];
                });
                auto& rankOf = d.rankOf[static_cast<std::size_t>(key)];
                rankOf.resize(n);
                for (std::uint32_t r = 0; r < n; ++r) rankOf[ranked[r]] = r;
            };
            rank(SortKey::CommissionVolumeDesc,
                 [&](std::uint32_t a, std::uint32_t b) { return d.commissionVolume[a] > d.commissionVolume[b]; });
            rank(SortKey::PriceAsc, [&](std::uint32_t a, std::uint32_t b) { return d.price[a] < d.price[b]; });
            rank(SortKey::PriceDesc, [&](std::uint32_t a, std::uint32_t b) { return d.price[a] > d.price[b]; });
            // Unknown credit (0) sorts after every known level.
            rank(SortKey::CreditDesc, [&](std::uint32_t a, std::uint32_t b) { return d.credit[a] > d.credit[b]; });
            rank(SortKey::CommissionNumDesc,
                 [&](std::uint32_t a, std::uint32_t b) { return d.commissionNum[a] > d.commissionNum[b]; });
        } catch (...) {
            // The join happens before rankingsFailure is read, so the main thread sees this write.
            rankingsFailure = std::current_exception();
        }
    });
    // Gram postings in two passes: the first numbers the grams of every title and keeps them,
    // the second places each item into its grams' lists. Items are visited in order, so every
    // list comes out sorted.
    {
        BeginLoadStep("postings");
        // Item i's distinct terms are itemTerms[itemTermStart[i], itemTermStart[i+1]).
        std::vector<std::uint32_t> itemTermStart(static_cast<std::size_t>(n) + 1, 0);
        std::vector<std::uint32_t> itemTerms;
        itemTerms.reserve(static_cast<std::size_t>(n) * 24);
        std::vector<std::uint32_t> counts;
        std::vector<std::uint32_t> terms;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Each title is decoded and then folded per code point before its grams are keyed.
            std::vector<char32_t> cps = platform::DecodeCodePoints(d.Str(d.title[i]));
            terms.clear();
            // Example: the folded title "ab" gives unigram a, unigram b and bigram ab. The bigram
            // reads cps[k-1], which is already folded.
            for (std::size_t k = 0; k < cps.size(); ++k) {
                cps[k] = FoldCodePoint(cps[k]);
                terms.push_back(d.grams.FindOrInsert(UnigramKey(cps[k])));
                if (k > 0) terms.push_back(d.grams.FindOrInsert(BigramKey(cps[k - 1], cps[k])));
            }
            // Removing duplicates places an item once per list. Example: "aaa" yields unigram a
            // and bigram aa once each.
            std::sort(terms.begin(), terms.end());
            terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
            // counts grows as new terms appear, keeping one counter per term.
            if (counts.size() < d.grams.Size()) counts.resize(d.grams.Size(), 0);
            for (const std::uint32_t t : terms) ++counts[t];
            itemTerms.insert(itemTerms.end(), terms.begin(), terms.end());
            itemTermStart[i + 1] = static_cast<std::uint32_t>(itemTerms.size());
        }
        counts.resize(d.grams.Size(), 0);
        d.postingStart.assign(counts.size() + 1, 0);
        // Prefix sums. Example: counts [2,0,3] give postingStart [0,2,2,5].
        for (std::size_t t = 0; t < counts.size(); ++t) d.postingStart[t + 1] = d.postingStart[t] + counts[t];
        d.postings.resize(itemTerms.size());
        // The next free slot of each term's list.
        std::vector<std::uint32_t> fill(d.postingStart.begin(), d.postingStart.end() - 1);
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::uint32_t k = itemTermStart[i]; k < itemTermStart[i + 1]; ++k)
                d.postings[fill[itemTerms[k]]++] = i;
        }
    }
    rankings.join();
    // A bad_alloc rethrown here reaches Load's handler like one thrown on this thread.
    if (rankingsFailure) std::rethrow_exception(rankingsFailure);
    // Shrinking may move the arena; refs are offsets, so they stay valid.
    d.arena.shrink_to_fit();
    return index;
}

// Returns the total number of matches and, in items, the matches from offset to offset+limit in
// query.sort order.
ItemQueryResult CatalogueIndex::Search(const ItemQuery& query) const {
    const Data& d = *m_data;
    ItemQueryResult result;
    const auto n = static_cast<std::uint32_t>(d.numIid.size());

    std::uint32_t lo = 0;
    std::uint32_t hi = n;
    // cid 0 means the whole catalogue; an unknown cid returns total 0 and no items.
    if (query.cid != 0) {
        auto it = d.subtreeItems.find(query.cid);
        if (it == d.subtreeItems.end()) return result;
        lo = it->second.first;
        hi = it->second.second;
    }

    // An absent bound leaves that side open.
    const std::int64_t minPrice = query.minPriceCents.value_or(INT64_MIN);
    const std::int64_t maxPrice = query.maxPriceCents.value_or(INT64_MAX);
    // The search form's default bounds (0 to 999999999 yuan) hold every item: no test then.
    const bool byPrice = minPrice > d.minPrice || maxPrice < d.maxPrice;
    // A credit bound of 0 leaves that side open. Example: min 0 and max 5 test levels 1..5, which
    // still excludes unknown credit, because creditAtLeast[0] holds only known credits.
    const bool byCredit = query.minCredit != 0 || query.maxCredit != 0;
    const int minCredit = std::max(query.minCredit, 1);
    const int maxCredit = query.maxCredit == 0 ? 20 : query.maxCredit;
    std::vector<char> placeWanted;
    bool byArea = false;
    for (const std::string& area : query.areas) {
        if (area.empty()) continue;
        byArea = true;
        // Place 0 is never marked. An area not found in the catalogue marks nothing while byArea
        // stays true, so no item passes.
        if (placeWanted.empty()) placeWanted.assign(d.places.size(), 0);
        auto it = d.placeIds.find(area);
        if (it != d.placeIds.end() && it->second != 0) placeWanted[it->second] = 1;
    }
    const bool filtered = byPrice || byCredit || query.guaranteeOnly || byArea;
    // When maxCredit is 20 the at-most test is skipped, since every known credit is at most 20.
    auto passesExceptPrice = [&](std::uint32_t i) {
        if (byCredit && !(Data::Bit(d.creditAtLeast[minCredit - 1], i) &&
                          (maxCredit == 20 || Data::Bit(d.creditAtMost[maxCredit - 1], i)))) {
            return false;
        }
        if (query.guaranteeOnly && !Data::Bit(d.guaranteed, i)) return false;
        if (byArea) {
            const Data::Hot& h = d.hot[i];
            // An item passes when either its province or its city was asked for.
            if (placeWanted[h.province] == 0 && placeWanted[h.city] == 0) return false;
        }
        return true;
    };
    auto passes = [&](std::uint32_t i) {
        if (!passesExceptPrice(i)) return false;
        return !byPrice || (d.hot[i].price >= minPrice && d.hot[i].price <= maxPrice);
    };

    // Scratch space reused by each request thread. Bound to plain references once: every use
    // of a thread_local with a constructor otherwise goes through its init-check wrapper,
    // which in the candidate loops cost more than the tests themselves.
    thread_local std::vector<std::uint32_t> tlsMatches;
    thread_local std::vector<std::uint32_t> tlsScratchA;
    thread_local std::vector<std::uint32_t> tlsScratchB;
    thread_local std::string tlsFolded;
    thread_local std::vector<std::uint64_t> tlsBits;
    thread_local std::vector<std::uint64_t> tlsKeyed;
    std::vector<std::uint32_t>& matches = tlsMatches;
    std::vector<std::uint32_t>& scratchA = tlsScratchA;
    std::vector<std::uint32_t>& scratchB = tlsScratchB;
    std::string& folded = tlsFolded;
    std::vector<std::uint64_t>& bits = tlsBits;
    std::vector<std::uint64_t>& keyed = tlsKeyed;
    // The buffer is reused per thread; results are copied into result.items, so nothing returned
    // points into it.
    matches.clear();
    bool wholeRange = false;

    std::vector<std::string> words;
    for (const std::string& w : query.words) {
        // Empty words are dropped; words are folded only in ASCII here.
        if (!w.empty()) words.push_back(FoldAscii(w));
    }
    if (!words.empty()) {
        std::vector<std::span<const std::uint32_t>> lists;
        bool verify = false;
        // Titles need folding for the check only when a word has Latin letters; Chinese
        // words are compared against the title bytes as they are.
        bool foldTitles = false;
        for (const std::string& word : words) {
            for (const char ch : word) foldTitles = foldTitles || (ch >= 'a' && ch <= 'z');
        }
        for (const std::string& word : words) {
            const std::vector<char32_t> cps = platform::DecodeCodePoints(word);
            // Gram lists prove only that each pair occurs somewhere; for words of one or two code
            // points that is exact. Example: "abc" needs ab and bc, which "ab xbc" also has, so
            // three or more code points need a substring check.
            if (cps.size() >= 3) verify = true;
            if (cps.size() == 1) {
                lists.push_back(d.Postings(UnigramKey(cps[0])));
            } else {
                // A word of m code points contributes m-1 bigram lists.
                for (std::size_t k = 1; k < cps.size(); ++k) lists.push_back(d.Postings(BigramKey(cps[k - 1], cps[k])));
            }
        }
        for (auto& list : lists) {
            // The lists are sorted, so two binary searches clip each one to the category range
            // [lo, hi).
            const auto first = std::lower_bound(list.begin(), list.end(), lo);
            const auto last = std::lower_bound(first, list.end(), hi);
            list = list.subspan(static_cast<std::size_t>(first - list.begin()), static_cast<std::size_t>(last - first));
        }
        // Shortest first: the candidate set starts small, and later intersections against longer
        // lists take the binary-search path.
        std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
        // A repeated gram, such as ab in "abab", yields the same span, and dropping it saves an
        // intersection.
        lists.erase(
            std::unique(lists.begin(), lists.end(),
                        [](const auto& a, const auto& b) { return a.data() == b.data() && a.size() == b.size(); }),
            lists.end());
        // At least one list exists because words is not empty. An absent gram gives an empty span,
        // which empties candidates and ends the loop.
        std::span<const std::uint32_t> candidates = lists.front();
        for (std::size_t k = 1; k < lists.size() && !candidates.empty(); ++k) {
            // candidates may point into scratchB, so the result goes into scratchA and the buffers
            // are swapped; writing into the input's own buffer would clear it first.
            Intersect(candidates, lists[k], scratchA);
            scratchB.swap(scratchA);
            candidates = scratchB;
        }
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const std::uint32_t i = candidates[k];
            if (verify) {
                // Each check reads a title record and then its bytes, two cache misses on
                // a large catalogue. The candidates are known ahead, so both are fetched
                // early: the record sixteen candidates ahead, the bytes eight ahead.
                if (k + 16 < candidates.size()) __builtin_prefetch(&d.title[candidates[k + 16]]);
                if (k + 8 < candidates.size()) __builtin_prefetch(d.arena.data() + d.title[candidates[k + 8]].offset);
            }
            // The filters run before the substring check because they are cheaper.
            if (filtered && !passes(i)) continue;
            if (verify) {
                const std::string_view title = d.Str(d.title[i]);
                std::string_view haystack = title;
                if (foldTitles) {
                    // Only bytes A to Z are lowered, in a copy; bytes of multi-byte UTF-8
                    // sequences lie above 0x7F and stay untouched.
                    folded.assign(title.data(), title.size());
                    for (char& ch : folded) {
                        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
                    }
                    haystack = folded;
                }
                bool all = true;
                for (const std::string& word : words) {
                    if (memmem(haystack.data(), haystack.size(), word.data(), word.size()) == nullptr) {
                        all = false;
                        break;
                    }
                }
                if (!all) continue;
            }
            matches.push_back(i);
        }
    } else if (filtered) {
        // Count first without collecting: most such queries (the search form always sends a
        // price and a credit range) match a large share of the range, and their page is then
        // found by walking the ranking with the same test.
        // A price band is one stretch of the price ranking; when that stretch is shorter than
        // the category's range, the band's items are counted instead of the range's.
        std::span<const std::uint32_t> band;
        bool byBand = false;
        if (byPrice) {
            const auto& byPriceRank = d.ranked[static_cast<std::size_t>(SortKey::PriceAsc)];
            const auto first = std::lower_bound(byPriceRank.begin(), byPriceRank.end(), minPrice,
                                                [&](std::uint32_t i, std::int64_t v) { return d.price[i] < v; });
            const auto last = std::upper_bound(first, byPriceRank.end(), maxPrice,
                                               [&](std::int64_t v, std::uint32_t i) { return v < d.price[i]; });
            // Example: a 100000-item range and a 3000-item price band mean counting the band's
            // items that fall in the range.
            if (static_cast<std::size_t>(last - first) < hi - lo) {
                byBand = true;
                band = std::span<const std::uint32_t>(byPriceRank)
                           .subspan(static_cast<std::size_t>(first - byPriceRank.begin()),
                                    static_cast<std::size_t>(last - first));
            }
        }
        std::size_t count = 0;
        if (byBand) {
            // Band items already satisfy the price bounds, so only the other filters are tested.
            for (const std::uint32_t i : band) count += (i >= lo && i < hi && passesExceptPrice(i)) ? 1 : 0;
        }
        // With a band the count is already done, and starting at hi skips this loop.
        for (std::uint32_t i = byBand ? hi : lo; i < hi;) {
            // The shortcut needs a block-aligned full block inside the range and no area filter,
            // since the summaries record no places. A block that fails the price test is counted
            // item by item.
            if (!byArea && i % Data::kBlock == 0 && hi - i >= Data::kBlock) {
                const std::size_t b = i / Data::kBlock;
                if (!byPrice || (d.blockMinPrice[b] >= minPrice && d.blockMaxPrice[b] <= maxPrice)) {
                    const std::uint16_t* levels =
                        (query.guaranteeOnly ? d.blockCreditGuaranteed : d.blockCredit).data() + b * Data::kLevels;
                    // With a credit filter, levels minCredit..maxCredit, otherwise all levels
                    // 0..20 including unknown. Example: min 3 and max 0 add levels 3..20.
                    for (int level = byCredit ? minCredit : 0; level <= (byCredit ? maxCredit : 20); ++level) {
                        count += levels[level];
                    }
                    i += Data::kBlock;
                    continue;
                }
            }
            count += passes(i) ? 1 : 0;
            ++i;
        }
        const std::size_t need = std::min(count, query.offset + query.limit);
        result.total = count;
        // An offset past the end, or a limit of 0, returns only the total.
        if (query.offset >= count || query.limit == 0) return result;
        // Walking the ranking takes about need*n/count steps, against count steps to collect.
        // Example: n=1000000, count=500000, need=20 gives 2.5e11 > 2e7, so the walk takes about 40
        // steps. Doubles keep the squares from overflowing.
        if (static_cast<double>(count) * static_cast<double>(count) >
            static_cast<double>(need) * static_cast<double>(n)) {
            const auto& ranked = d.ranked[static_cast<std::size_t>(query.sort)];
            std::vector<std::uint32_t> top;
            top.reserve(need);
            for (std::size_t r = 0; r < n && top.size() < need; ++r) {
                const std::uint32_t i = ranked[r];
                if (i >= lo && i < hi && passes(i)) top.push_back(i);
            }
            // The first offset hits are dropped; top holds exactly need items here.
            result.items.assign(top.begin() + static_cast<std::ptrdiff_t>(std::min(query.offset, top.size())),
                                top.end());
            return result;
        }
        // Collected from the band when one was chosen, otherwise from the whole range.
        matches.reserve(count);
        if (byBand) {
            for (const std::uint32_t i : band) {
                if (i >= lo && i < hi && passesExceptPrice(i)) matches.push_back(i);
            }
        } else {
            for (std::uint32_t i = lo; i < hi; ++i) {
                if (passes(i)) matches.push_back(i);
            }
        }
    } else if (static_cast<double>(hi - lo) * static_cast<double>(hi - lo) >
               static_cast<double>(std::min<std::size_t>(hi - lo, query.offset + query.limit)) *
                   static_cast<double>(n)) {
        // No words and no filters: the same cost test, with the range size as the match count,
        // picks a ranking walk.
        wholeRange = true;
    } else {
        // A small category: ranking its items beats walking the whole ranking for them.
        for (std::uint32_t i = lo; i < hi; ++i) matches.push_back(i);
    }

    const std::size_t total = wholeRange ? hi - lo : matches.size();
    result.total = total;
    if (query.offset >= total || query.limit == 0) return result;
    const std::size_t need = std::min(total, query.offset + query.limit);
    const auto& ranked = d.ranked[static_cast<std::size_t>(query.sort)];
    const auto& rankOf = d.rankOf[static_cast<std::size_t>(query.sort)];

    std::vector<std::uint32_t> top;
    top.reserve(need);
    if (wholeRange) {
        // Walk the ranking; a category range is tested by bounds.
        for (std::size_t r = 0; r < n && top.size() < need; ++r) {
            const std::uint32_t i = ranked[r];
            if (i >= lo && i < hi) top.push_back(i);
        }
    } else if (static_cast<double>(total) * static_cast<double>(total) >
               static_cast<double>(need) * static_cast<double>(n)) {
        // Dense matches: walking the ranking finds the page after about need*n/total steps,
        // far fewer than ranking every match.
        if (bits.size() < n / 64 + 1) bits.assign(n / 64 + 1, 0);
        for (const std::uint32_t i : matches) bits[i >> 6] |= std::uint64_t{1} << (i & 63);
        for (std::size_t r = 0; r < n && top.size() < need; ++r) {
            const std::uint32_t i = ranked[r];
            if ((bits[i >> 6] >> (i & 63)) & 1) top.push_back(i);
        }
        for (const std::uint32_t i : matches) bits[i >> 6] = 0;
    } else {
        keyed.clear();
        // Rank in the high 32 bits and item in the low 32, so sorting the keys orders them by
        // rank; ranks are unique, so no ties occur.
        for (const std::uint32_t i : matches) keyed.push_back((std::uint64_t{rankOf[i]} << 32) | i);
        std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(need), keyed.end());
        for (std::size_t k = 0; k < need; ++k) top.push_back(static_cast<std::uint32_t>(keyed[k] & 0xFFFFFFFFu));
    }
    result.items.assign(top.begin() + static_cast<std::ptrdiff_t>(std::min(query.offset, top.size())), top.end());
    return result;
}

std::size_t CatalogueIndex::ItemCount() const { return m_data->numIid.size(); }

// i must be below ItemCount(). The views point into this index's arena and place table and stay
// valid while the index exists.
ItemView CatalogueIndex::Item(std::uint32_t i) const {
    const Data& d = *m_data;
    ItemView v;
    v.numIid = d.numIid[i];
    v.title = d.Str(d.title[i]);
    v.nick = d.Str(d.nick[i]);
    v.picture = d.Str(d.picture[i]);
    v.detailUrl = d.Str(d.detailUrl[i]);
    v.shopTitle = d.Str(d.shopTitle[i]);
    v.province = d.places[d.province[i]];
    v.city = d.places[d.city[i]];
    v.cid = d.cid[i];
    v.priceCents = d.price[i];
    v.credit = d.credit[i];
    v.guarantee = d.guarantee[i] != 0;
    v.volume = d.volume[i];
    v.commissionRate = d.commissionRate[i];
    v.commissionNum = d.commissionNum[i];
    v.commissionVolumeCents = d.commissionVolume[i];
    return v;
}

// Binary search over byNumIid; a num_iid not present gives nullopt.
std::optional<std::uint32_t> CatalogueIndex::FindItem(std::int64_t numIid) const {
    const Data& d = *m_data;
    auto it = std::lower_bound(d.byNumIid.begin(), d.byNumIid.end(), numIid,
                               [&](std::uint32_t i, std::int64_t value) { return d.numIid[i] < value; });
    if (it == d.byNumIid.end() || d.numIid[*it] != numIid) return std::nullopt;
    return *it;
}

// Scans the commission-volume ranking, so matches come out best first. The scan runs through the
// whole catalogue until limit matches are found; a limit of 0 returns nothing.
std::vector<std::uint32_t> CatalogueIndex::ItemsOfSeller(std::string_view nick, std::size_t limit) const {
    const Data& d = *m_data;
    std::vector<std::uint32_t> out;
    for (const std::uint32_t i : d.ranked[static_cast<std::size_t>(SortKey::CommissionVolumeDesc)]) {
        if (out.size() >= limit) break;
        if (d.Str(d.nick[i]) == nick) out.push_back(i);
    }
    return out;
}

// The pointer points into categories and stays valid while the index exists.
const CategoryRecord* CatalogueIndex::Category(std::int64_t cid) const {
    auto it = m_data->categoryPos.find(cid);
    return it == m_data->categoryPos.end() ? nullptr : &m_data->categories[it->second];
}

// Children come in (sortOrder, cid) order; a parentCid of 0 lists the top level.
std::vector<const CategoryRecord*> CatalogueIndex::Children(std::int64_t parentCid) const {
    std::vector<const CategoryRecord*> out;
    auto it = m_data->children.find(parentCid);
    if (it == m_data->children.end()) return out;
    for (const std::size_t i : it->second) {
        // Self-parented categories were filed under the top level for the tree walk only.
        if (m_data->categories[i].parentCid == parentCid) out.push_back(&m_data->categories[i]);
    }
    return out;
}

}  // namespace velmora::server
