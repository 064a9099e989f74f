#include "index/catalogueindex.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <new>
#include <thread>

#include "index/catalogueread.h"
#include "index/categorytree.h"
#include "index/filtertables.h"
#include "index/grampostings.h"
#include "index/indexdata.h"
#include "index/indexsnapshot.h"
#include "index/itemfilter.h"
#include "index/itemorder.h"
#include "index/queryplans.h"
#include "index/rankings.h"
#include "index/wordmatches.h"
#include "text/keywordtext.h"

namespace velmora::server {

using index::IndexData;

CatalogueIndex::CatalogueIndex()
    : m_data(std::make_unique<IndexData>()),
      m_wordMatches(std::make_unique<index::WordMatchCache>(kRememberedWordItems)) {}
CatalogueIndex::~CatalogueIndex() = default;

namespace {

CatalogueIndex::LoadStepHook g_loadStepHook = nullptr;

void BeginLoadStep(std::string_view step) {
    if (g_loadStepHook) g_loadStepHook(step);
}

// Thrown between the steps of a load whose stop was requested, and caught by Load.
struct LoadCalledOff {};

void StopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) throw LoadCalledOff{};
}

void BeginLoadStep(std::string_view step, const std::stop_token& stop) {
    BeginLoadStep(step);
    StopIfRequested(stop);
}

// While it lives, SQLite's reads on `db` end (SQLITE_INTERRUPT) soon after a stop is
// requested: reading a million rows is one of the longest steps of a load.
class InterruptOnStop final {
public:
    InterruptOnStop(sqlite3* db, const std::stop_token& stop) : m_db(db), m_stop(stop) {
        if (m_stop.stop_possible()) sqlite3_progress_handler(m_db, 10000, &Stopped, &m_stop);
    }
    ~InterruptOnStop() {
        if (m_stop.stop_possible()) sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    InterruptOnStop(const InterruptOnStop&) = delete;
    InterruptOnStop& operator=(const InterruptOnStop&) = delete;

private:
    static int Stopped(void* stop) { return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0; }
    sqlite3* m_db;
    std::stop_token m_stop;
};

// The rankings and the gram postings read the same item data and write separate members;
// built side by side they take the longer of the two instead of the sum.
void BuildRankingsAndPostings(IndexData& d) {
    // What the rankings thread threw, rethrown here after the join so that it is handled
    // like a failure on this thread.
    std::exception_ptr rankingsFailure;
    {
        // A jthread, so that a failure while building the postings still joins it.
        std::jthread rankings([&] {
            try {
                BeginLoadStep("rankings");
                index::BuildRankings(d);
                // Always true for rankings built here; the check matters for saved ones.
                index::IndexRankPositions(d);
            } catch (...) {
                rankingsFailure = std::current_exception();
            }
        });
        BeginLoadStep("postings");
        index::BuildGramPostings(d);
    }
    if (rankingsFailure) std::rethrow_exception(rankingsFailure);
}

}  // namespace

void CatalogueIndex::SetLoadStepHook(LoadStepHook hook) { g_loadStepHook = hook; }

std::unique_ptr<CatalogueIndex> CatalogueIndex::Load(sqlite3* db, std::string* error, std::stop_token stop) {
    const InterruptOnStop interrupt(db, stop);
    // Nearly every step allocates in proportion to the catalogue; running out of memory in
    // any of them is the same failure with the same reason, never an escape to terminate.
    try {
        // A catalogue in a file gets a snapshot of its built index beside it: reading that
        // back takes a fraction of a build. The stamp is taken before the database is read,
        // so a catalogue that changes during a build leaves a snapshot the next start refuses.
        const char* file = sqlite3_db_filename(db, "main");
        const std::optional<index::CatalogueStamp> stamp =
            file != nullptr && *file != '\0' ? index::StampCatalogue(db, file) : std::nullopt;
        if (stamp) {
            if (auto loaded = FromSnapshot(db, index::SnapshotPathFor(file), *stamp, stop)) return loaded;
        }
        auto built = Build(db, error, stop);
        // A read the stop interrupted fails like a broken database; it was called off.
        if (!built && stop.stop_requested()) throw LoadCalledOff{};
        // A snapshot that cannot be written (a read-only folder) only costs the next start time.
        if (built && stamp) index::WriteSnapshot(index::SnapshotPathFor(file), *stamp, *built->m_data);
        return built;
    } catch (const std::bad_alloc&) {
        if (error) *error = "not enough memory to load the catalogue";
        return nullptr;
    } catch (const LoadCalledOff&) {
        if (error) *error = kLoadCalledOff;
        return nullptr;
    }
}

std::unique_ptr<CatalogueIndex> CatalogueIndex::FromSnapshot(sqlite3* db, const std::filesystem::path& snapshot,
                                                             const index::CatalogueStamp& stamp,
                                                             const std::stop_token& stop) {
    std::unique_ptr<CatalogueIndex> loaded(new CatalogueIndex());
    IndexData& d = *loaded->m_data;
    // The categories are small and read every time; the snapshot holds only the items.
    BeginLoadStep("categories", stop);
    if (!index::ReadCategories(db, d.categories, nullptr)) return nullptr;
    BeginLoadStep("tree", stop);
    index::CategoryTree tree = index::NumberCategoryTree(d.categories);
    d.categoryPos = std::move(tree.position);
    d.children = std::move(tree.children);
    BeginLoadStep("snapshot", stop);
    if (!index::ReadSnapshot(snapshot, stamp, d)) return nullptr;
    index::BuildFilterTables(d);
    index::BuildPriceRankCredit(d);
    index::BuildDenseGramBits(d);
    return loaded;
}

std::unique_ptr<CatalogueIndex> CatalogueIndex::Build(sqlite3* db, std::string* error, const std::stop_token& stop) {
    std::unique_ptr<CatalogueIndex> built(new CatalogueIndex());
    IndexData& d = *built->m_data;

    BeginLoadStep("categories", stop);
    if (!index::ReadCategories(db, d.categories, error)) return nullptr;
    BeginLoadStep("tree", stop);
    index::CategoryTree tree = index::NumberCategoryTree(d.categories);

    BeginLoadStep("items", stop);
    index::TitlesAsRead titles;
    if (!index::ReadItems(db, d, titles, error)) return nullptr;
    d.arena.shrink_to_fit();

    BeginLoadStep("order", stop);
    index::OrderItemsByCategory(d, tree, std::move(titles));
    d.categoryPos = std::move(tree.position);
    d.children = std::move(tree.children);
    index::BuildNumIidOrder(d);
    index::BuildFilterTables(d);

    StopIfRequested(stop);
    BuildRankingsAndPostings(d);
    StopIfRequested(stop);
    index::BuildPriceRankCredit(d);
    index::BuildDenseGramBits(d);
    return built;
}

ItemQueryResult CatalogueIndex::Search(const ItemQuery& query) const {
    const IndexData& d = *m_data;
    ItemQueryResult result;
    index::SearchScope scope{0, d.ItemCount()};
    if (query.cid != 0) {
        auto it = d.subtreeItems.find(query.cid);
        if (it == d.subtreeItems.end()) return result;
        scope = {it->second.lo, it->second.hi};
    }
    const index::ItemFilter filter(d, query);
    std::vector<std::string> words;
    for (const std::string& w : query.words) {
        if (!w.empty()) words.push_back(FoldAscii(w));
    }
    if (!words.empty()) {
        index::SearchByWords(d, *m_wordMatches, query, words, scope, filter, result);
    } else if (filter.Any()) {
        index::SearchByFilters(d, query, scope, filter, result);
    } else {
        index::SearchRange(d, query, scope, result);
    }
    return result;
}

void CatalogueIndex::ForgetRememberedWords() const { m_wordMatches->Clear(); }

std::size_t CatalogueIndex::ItemCount() const { return m_data->numIid.size(); }

ItemView CatalogueIndex::Item(std::uint32_t i) const {
    const IndexData& d = *m_data;
    ItemView v;
    v.numIid = d.numIid[i];
    v.title = d.Title(i);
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

std::string_view CatalogueIndex::Title(std::uint32_t i) const { return m_data->Title(i); }

std::optional<std::uint32_t> CatalogueIndex::FindItem(std::int64_t numIid) const {
    const IndexData& d = *m_data;
    auto it = std::lower_bound(d.byNumIid.begin(), d.byNumIid.end(), numIid,
                               [&](std::uint32_t i, std::int64_t value) { return d.numIid[i] < value; });
    if (it == d.byNumIid.end() || d.numIid[*it] != numIid) return std::nullopt;
    return *it;
}

std::vector<std::uint32_t> CatalogueIndex::ItemsOfSeller(std::string_view nick, std::size_t limit) const {
    const IndexData& d = *m_data;
    std::vector<std::uint32_t> out;
    for (const std::uint32_t i : d.ranked[static_cast<std::size_t>(SortKey::CommissionVolumeDesc)]) {
        if (out.size() >= limit) break;
        if (d.Str(d.nick[i]) == nick) out.push_back(i);
    }
    return out;
}

const CategoryRecord* CatalogueIndex::Category(std::int64_t cid) const {
    auto it = m_data->categoryPos.find(cid);
    return it == m_data->categoryPos.end() ? nullptr : &m_data->categories[it->second];
}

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
