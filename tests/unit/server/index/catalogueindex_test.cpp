/*
 * Tests CatalogueIndex's Search, FindItem, Children and Load against SQLite catalogues written by
 * the fixture helpers. A shared fixture database answers a table of hand-checked queries. Other
 * tests build their own catalogues: inconsistent category trees, random items, a keyword clustered
 * at one end of every ranking, and wide price bands. Each of those compares Search with
 * ReferencePage, a plain filter-and-sort over the same FixtureItems. Every check compares both the
 * total match count and the num_iids of the returned page, in order. The last test forces an
 * out-of-memory throw in each named Load step through a static hook.
 */
#include "index/catalogueindex.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <new>
#include <random>
#include <string_view>

#include "fixturecatalogue.h"
#include "text/keywordtext.h"

namespace velmora::server {
namespace {

using testing::FixtureItem;

// Maps the result's item positions back to num_iids through Item, so expectations can be written
// as num_iids.
std::vector<std::int64_t> Ids(const CatalogueIndex& index, const ItemQueryResult& result) {
    std::vector<std::int64_t> ids;
    for (const std::uint32_t i : result.items) ids.push_back(index.Item(i).numIid);
    return ids;
}

// The page a search must answer from `matches`, the items that pass its conditions: the
// num_iids of the `limit` after `offset` in the order of `sort`, ties by num_iid.
std::vector<std::int64_t> ReferencePage(std::vector<const FixtureItem*> matches, SortKey sort, std::size_t offset,
                                        std::size_t limit = 40) {
    // Descending sorts negate the value, so one ascending comparison serves every key. Unknown
    // credit counts as 0, so under CreditDesc it ranks after credit 1 (key 0 is greater than -1).
    auto key = [sort](const FixtureItem* f) -> std::int64_t {
        switch (sort) {
            case SortKey::CommissionVolumeDesc:
                return -f->commissionVolumeCents;
            case SortKey::PriceAsc:
                return f->priceCents;
            case SortKey::PriceDesc:
                return -f->priceCents;
            case SortKey::CreditDesc:
                return -(f->credit.value_or(0));
            case SortKey::CommissionNumDesc:
                return -f->commissionNum;
        }
        return 0;
    };
    std::stable_sort(matches.begin(), matches.end(), [&](const FixtureItem* a, const FixtureItem* b) {
        // Pairing the key with numIid makes the order total, so tied items, such as two at the
        // same price, come out by ascending num_iid.
        return std::make_pair(key(a), a->numIid) < std::make_pair(key(b), b->numIid);
    });
    std::vector<std::int64_t> page;
    // Takes the slice [offset, offset+limit) clipped to the matches; an offset past the end gives
    // an empty page.
    for (std::size_t k = offset; k < matches.size() && k < offset + limit; ++k) page.push_back(matches[k]->numIid);
    return page;
}

class CatalogueIndexTest : public ::testing::Test {
protected:
    // One fixture database and index are built once and shared by every test in the suite.
    static void SetUpTestSuite() {
        s_dir = new testing::TempDir();
        testing::WriteFixtureDatabase(s_dir->Path() / "c.db");
        s_index = testing::LoadFixtureIndex(s_dir->Path() / "c.db").release();
    }
    static void TearDownTestSuite() {
        // The index is freed before the directory holding its database file is removed.
        delete s_index;
        delete s_dir;
    }
    static testing::TempDir* s_dir;
    static CatalogueIndex* s_index;
};
testing::TempDir* CatalogueIndexTest::s_dir = nullptr;
CatalogueIndex* CatalogueIndexTest::s_index = nullptr;

struct SearchCase {
    const char* name;
    ItemQuery query;
    std::uint64_t total;
    std::vector<std::int64_t> ids;
};

// Builds a default ItemQuery and applies one edit, so each case states only the fields it sets.
// The expected orders of unsorted cases below match commission volume descending.
ItemQuery Q(std::function<void(ItemQuery&)> edit) {
    ItemQuery q;
    edit(q);
    return q;
}

TEST_F(CatalogueIndexTest, FiltersAndSortsGiveTheRightItemsInOrder) {
    constexpr std::int64_t kFilm = 9000000000001;
    // For cid 11 (covering 1101, 110101 and 1102), the five items rank by commission volume: 1002
    // at 120000, 1001 at 90000, 1004 at 70000, the film at 1000 and 1003 at 500. With limit 0, all
    // 55 items are still counted, including 5001 with its undefined cid 999, but none is returned.
    // The word 字大字 fails even though 1003's title holds both 字大 and 大字.
    const std::vector<SearchCase> cases = {
        {"category subtree", Q([](ItemQuery& q) { q.cid = 11; }), 5, {1002, 1001, 1004, kFilm, 1003}},
        {"middle category", Q([](ItemQuery& q) { q.cid = 1101; }), 4, {1002, 1001, kFilm, 1003}},
        {"leaf category", Q([](ItemQuery& q) { q.cid = 110101; }), 1, {1003}},
        {"unknown category", Q([](ItemQuery& q) { q.cid = 12345; }), 0, {}},
        {"all categories incl. unknown ones", Q([](ItemQuery& q) { q.limit = 0; }), 55, {}},
        {"two-character word", Q([](ItemQuery& q) { q.words = {"手机"}; }), 4, {1002, 1001, 2003, 1003}},
        {"one-character word", Q([](ItemQuery& q) { q.words = {"机"}; }), 5, {1002, 1001, 1004, 2003, 1003}},
        {"three-character word", Q([](ItemQuery& q) { q.words = {"老人手"}; }), 1, {1003}},
        {"grams present but not adjacent", Q([](ItemQuery& q) { q.words = {"字大字"}; }), 0, {}},
        {"latin word in any case", Q([](ItemQuery& q) { q.words = {"iphone"}; }), 2, {1001, kFilm}},
        {"all words must occur",
         Q([](ItemQuery& q) {
             // Only 2003, 女装 手机壳 套装, holds both words.
             q.words = {"女装", "手机"};
         }),
         1,
         {2003}},
        {"word absent from every title", Q([](ItemQuery& q) { q.words = {"火箭"}; }), 0, {}},
        {"word within a category",
         Q([](ItemQuery& q) {
             q.words = {"女装"};
             q.cid = 1602;
         }),
         2,
         {2002, 2003}},
        {"areas by province, ties by num_iid",
         Q([](ItemQuery& q) {
             // 2001 and 2002 tie at commission volume 3000, so num_iid puts 2001 first. 上海 matches
             // 1004 as province and city alike.
             q.areas = {"江苏", "浙江", "上海"};
         }),
         4,
         {1004, 2001, 2002, 1003}},
        {"areas by city",
         Q([](ItemQuery& q) {
             q.areas = {"深圳", "广州"};
         }),
         2,
         {1002, 1001}},
        {"unknown area", Q([](ItemQuery& q) { q.areas = {"火星"}; }), 0, {}},
        {"price range, bounds included",
         Q([](ItemQuery& q) {
             // Both bounds are inclusive: 1001 at 558000 and 1002 at 699900 are the only items in
             // range.
             q.minPriceCents = 558000;
             q.maxPriceCents = 699900;
         }),
         2,
         {1002, 1001}},
        {"hearts only; unknown credit left out",
         Q([](ItemQuery& q) {
             q.cid = 11;
             // Of cid 11's credits (20, 12, 8, 1, and unknown for 1003), only the film's 1 lies in
             // 1..5.
             q.minCredit = 1;
             q.maxCredit = 5;
         }),
         1,
         {kFilm}},
        {"whole credit range still drops unknown credit",
         Q([](ItemQuery& q) {
             q.cid = 11;
             q.minCredit = 1;
             q.maxCredit = 20;
         }),
         4,
         {1002, 1001, 1004, kFilm}},
        {"guarantee",
         Q([](ItemQuery& q) {
             q.cid = 11;
             q.guaranteeOnly = true;
         }),
         3,
         {1001, 1004, 1003}},
        {"price ascending",
         Q([](ItemQuery& q) {
             q.cid = 16;
             // Prices in family 16 are 2003 at 1500, 2002 at 4900 and 2001 at 12900 cents.
             q.sort = SortKey::PriceAsc;
         }),
         3,
         {2003, 2002, 2001}},
        {"price descending",
         Q([](ItemQuery& q) {
             q.cid = 11;
             q.sort = SortKey::PriceDesc;
         }),
         5,
         {1002, 1001, 1004, 1003, kFilm}},
        {"credit descending, unknown last",
         Q([](ItemQuery& q) {
             q.cid = 11;
             q.sort = SortKey::CreditDesc;
         }),
         5,
         {1001, 1002, 1004, kFilm, 1003}},
        {"affiliate sales descending, ties by num_iid",
         Q([](ItemQuery& q) {
             q.cid = 16;
             // 2002 and 2003 both have 150 affiliate sales, so num_iid breaks the tie.
             q.sort = SortKey::CommissionNumDesc;
         }),
         3,
         {2001, 2002, 2003}},
        {"second page",
         Q([](ItemQuery& q) {
             q.cid = 30;
             // Category 30 holds 3001 and the 45 fillers, 46 items in all. 3001's commission
             // volume of 6000 leads; the fillers tie at 10 and follow by num_iid. So positions 40
             // to 45 are 7039 to 7044.
             q.offset = 40;
         }),
         46,
         {7039, 7040, 7041, 7042, 7043, 7044}},
        {"page past the end",
         Q([](ItemQuery& q) {
             q.cid = 30;
             // The total still counts all 46 matches even when the page is empty.
             q.offset = 80;
         }),
         46,
         {}},
        {"everything at once",
         Q([](ItemQuery& q) {
             // 手机 leaves 1001, 1002, 1003 and 2003. 广东 leaves 1001 and 1002. Credit 11..20 keeps
             // both (20 and 12). Guarantee leaves only 1001.
             q.words = {"手机"};
             q.areas = {"广东"};
             q.minCredit = 11;
             q.maxCredit = 20;
             q.guaranteeOnly = true;
         }),
         1,
         {1001}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ItemQueryResult result = s_index->Search(c.query);
        EXPECT_EQ(result.total, c.total);
        EXPECT_EQ(Ids(*s_index, result), c.ids);
    }
}

TEST_F(CatalogueIndexTest, FirstPageOfABigCategoryIsRankedAcrossTheWholeCategory) {
    // 3001 at 129900 cents comes first, then fillers from 7044 (1440 cents) downward. The 40th
    // place is the 39th filler of that run: i = 44 - 38 = 6, hence 7006.
    ItemQuery q;
    q.cid = 30;
    q.sort = SortKey::PriceDesc;
    const auto ids = Ids(*s_index, s_index->Search(q));
    ASSERT_EQ(ids.size(), 40u);
    EXPECT_EQ(ids.front(), 3001);  // 1299.00
    EXPECT_EQ(ids[1], 7044);       // the dearest filler
    EXPECT_EQ(ids.back(), 7006);
}

TEST_F(CatalogueIndexTest, ItemLookupAndCategoryTree) {
    // 9000000000001 is looked up past 32 bits; 42 is no item's num_iid.
    const auto found = s_index->FindItem(9000000000001);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(s_index->Item(*found).title, "IPHONE 保护膜 防摔");
    EXPECT_FALSE(s_index->FindItem(42).has_value());

    std::vector<std::int64_t> top;
    // Children lists by sort_order, not by cid: 1102 (sort 1) precedes 1101 (sort 2). Category 30
    // has no subcategories.
    for (const CategoryRecord* c : s_index->Children(0)) top.push_back(c->cid);
    EXPECT_EQ(top, (std::vector<std::int64_t>{11, 16, 30, 2813}));
    std::vector<std::int64_t> digital;
    for (const CategoryRecord* c : s_index->Children(11)) digital.push_back(c->cid);
    EXPECT_EQ(digital, (std::vector<std::int64_t>{1102, 1101}));
    EXPECT_TRUE(s_index->Children(30).empty());
}

// Categories as imports can leave them: one its own parent, an orphan under a missing
// parent, and a two-node cycle. Loading ends, and each subtree search gives what the tree
// numbering promises: the self-parented and the orphan categories with their children, the
// cycle cut at its smaller cid.
TEST(CatalogueIndexTree, InconsistentCategoriesLoadAndSearchSanely) {
    // 40 names itself as parent, 50's parent 999 is absent, and 60 and 61 name each other.
    const std::vector<testing::FixtureCategory> categories = {
        {40, 40, "自己", true, 1},        {41, 40, "自己的子类", false, 1}, {50, 999, "孤儿", true, 2},
        {51, 50, "孤儿的子类", false, 1}, {60, 61, "环甲", true, 3},        {61, 60, "环乙", true, 4},
    };
    std::vector<FixtureItem> items;
    for (const std::int64_t cid : {40, 41, 50, 51, 60, 61}) {
        // Each item's num_iid is its cid times 100 and its commission volume is its cid. Under the
        // default sort, a child's item (4100) therefore ranks before its parent's (4000).
        items.push_back({cid * 100, "商品", "n", 100, cid, "", "", 1, false, 0, 0, 0, cid});
    }
    testing::TempDir dir;
    testing::WriteCatalogueDatabase(dir.Path() / "t.db", items, categories);
    const auto index = testing::LoadFixtureIndex(dir.Path() / "t.db");
    const std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> cases = {
        {40, {4100, 4000}}, {41, {4100}}, {50, {5100, 5000}}, {51, {5100}}, {60, {6100, 6000}}, {61, {6100}},
    };
    for (const auto& [cid, ids] : cases) {
        ItemQuery q;
        q.cid = cid;
        const ItemQueryResult result = index->Search(q);
        EXPECT_EQ(result.total, ids.size()) << cid;
        EXPECT_EQ(Ids(*index, result), ids) << cid;
    }
    // An empty query counts all six items whatever their categories.
    EXPECT_EQ(index->Search(ItemQuery{}).total, items.size());
    // The category list shows each under its recorded parent; a self-parented one nowhere.
    EXPECT_TRUE(index->Children(0).empty());
    // 60 and 61 each appear under the other, as recorded, although search treats 60 as the root.
    ASSERT_EQ(index->Children(60).size(), 1u);
    EXPECT_EQ(index->Children(60).front()->cid, 61);
    ASSERT_EQ(index->Children(61).size(), 1u);
    EXPECT_EQ(index->Children(61).front()->cid, 60);
}

// The index chooses between walking a ranking and ranking the matches by how dense they
// are; both must agree with a plain filter-and-sort over random catalogues and queries.
TEST(CatalogueIndexRandomTest, AgreesWithPlainFilterAndSort) {
    // A fixed seed makes every run build the same catalogue and queries.
    std::mt19937_64 rng(7);
    const std::vector<std::string> syllables = {"手", "机", "女", "装", "包", "鞋", "a", "B", "新", "款"};
    const std::vector<std::pair<std::string, std::string>> places = {
        {"广东", "深圳"}, {"浙江", "杭州"}, {"上海", "上海"}, {"", ""}};
    const std::vector<std::int64_t> cids = {1101, 110101, 1102, 1601, 1602, 30, 2813};
    std::vector<FixtureItem> items;
    for (int i = 0; i < 3000; ++i) {
        std::string title;
        const int len = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < len; ++k) title += syllables[rng() % syllables.size()];
        const auto& place = places[rng() % places.size()];
        std::optional<int> credit;
        if (rng() % 5 != 0) credit = 1 + static_cast<int>(rng() % 20);
        // A num_iid is 100000 plus a random multiple of 10 plus i % 10, so repeats are possible.
        // Volume and commission rate stay 0.
        items.push_back({static_cast<std::int64_t>(100000 + (rng() % 900000) * 10 + i % 10), title, "n",
                         static_cast<std::int64_t>(rng() % 5000), cids[rng() % cids.size()], place.first, place.second,
                         credit, rng() % 2 == 0, 0, 0, static_cast<std::int64_t>(rng() % 50),
                         static_cast<std::int64_t>(rng() % 50)});
    }
    // Sorting and then std::unique keeps one item per num_iid before the catalogue is written.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.numIid < b.numIid; });
    items.erase(
        std::unique(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.numIid == b.numIid; }),
        items.end());
    testing::TempDir dir;
    testing::WriteCatalogueDatabase(dir.Path() / "r.db", items);
    const auto index = testing::LoadFixtureIndex(dir.Path() / "r.db");

    // Each entry pairs a cid with the categories its subtree covers in FixtureCategories. A cid of
    // 0 means no category condition, and 2813 is reached only that way.
    const std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> subtree = {
        {0, {}}, {11, {1101, 110101, 1102}}, {1101, {1101, 110101}}, {16, {1601, 1602}}, {30, {30}}};
    for (int round = 0; round < 600; ++round) {
        ItemQuery q;
        const auto& [cid, members] = subtree[rng() % subtree.size()];
        q.cid = cid;
        if (rng() % 2) {
            // One to three syllables: words of three characters are decided by their titles.
            std::string word = syllables[rng() % syllables.size()];
            for (int more = static_cast<int>(rng() % 3); more > 0; --more) word += syllables[rng() % syllables.size()];
            // Query words are folded as the reference folds titles, so the latin syllables a and B
            // match in either case.
            q.words.push_back(FoldAscii(word));
        }
        if (rng() % 4 == 0) q.words.push_back(FoldAscii(syllables[rng() % syllables.size()]));
        // One area, matched either as a city (杭州) or as a province (广东), as the reference checks.
        if (rng() % 3 == 0) q.areas = {rng() % 2 ? "杭州" : "广东"};
        if (rng() % 3 == 0) {
            // The random band starts below 2500 and is up to 2999 wide; item prices run from 0 to
            // 4999.
            q.minPriceCents = static_cast<std::int64_t>(rng() % 2500);
            q.maxPriceCents = *q.minPriceCents + static_cast<std::int64_t>(rng() % 3000);
        } else if (rng() % 3 == 0) {
            // Bounds that hold most blocks whole but still exclude a few items, so block
            // counts and item tests meet in one query.
            q.minPriceCents = 0;
            q.maxPriceCents = 4990;
        }
        if (rng() % 3 == 0) {
            q.minCredit = 1 + static_cast<int>(rng() % 10);
            // The credit band starts at 1 to 10 and is up to 9 wide; items with unknown credit
            // never pass it.
            q.maxCredit = q.minCredit + static_cast<int>(rng() % 10);
        }
        q.guaranteeOnly = rng() % 4 == 0;
        q.sort = static_cast<SortKey>(rng() % kSortKeyCount);
        // Offsets 0, 40, 80 or 120, so the first four pages of 40.
        q.offset = (rng() % 4) * 40;

        std::vector<const FixtureItem*> expected;
        for (const FixtureItem& f : items) {
            // The reference keeps an item only if it is in the subtree and passes every set
            // condition. Every word must occur in the folded title, and the area must match. Both
            // price bounds are inclusive, a known credit must lie in range, and guarantee is
            // required if asked.
            if (cid != 0 && std::find(members.begin(), members.end(), f.cid) == members.end()) continue;
            const std::string title = FoldAscii(f.title);
            bool ok = true;
            for (const std::string& w : q.words) ok = ok && title.find(w) != std::string::npos;
            if (!q.areas.empty()) ok = ok && (f.province == q.areas[0] || f.city == q.areas[0]);
            if (q.minPriceCents) ok = ok && f.priceCents >= *q.minPriceCents && f.priceCents <= *q.maxPriceCents;
            if (q.minCredit) ok = ok && f.credit && *f.credit >= q.minCredit && *f.credit <= q.maxCredit;
            if (q.guaranteeOnly) ok = ok && f.guarantee;
            if (ok) expected.push_back(&f);
        }
        const std::vector<std::int64_t> want = ReferencePage(expected, q.sort, q.offset);

        SCOPED_TRACE(round);
        // Half the rounds find their longer words in the titles afresh; the second search of
        // each round takes them from what the first remembered.
        if (round % 2 == 0) index->ForgetRememberedWords();
        // Both passes must equal the same reference, so remembered words may not change totals or
        // order.
        for (const char* pass : {"first", "again"}) {
            SCOPED_TRACE(pass);
            const ItemQueryResult got = index->Search(q);
            ASSERT_EQ(got.total, expected.size());
            ASSERT_EQ(Ids(*index, got), want);
        }
    }
}

// A keyword whose items crowd one end of every ranking: the cheapest, least sold and least
// trusted items are all "零食", the rest "手表". Sorted so that they come last (most expensive
// first and so on), the page lies at the bottom of the ranking, which a plan that judged the
// walk's length by the match count alone walked in full; pages deep in the matches and
// past them, with and without the search form's credit bounds, must still be exact.
TEST(CatalogueIndexClusteredTest, PagesOfAKeywordAtOneEndOfTheRankingsAreExact) {
    // 2400 items, all in cid 30: two thirds are snacks (i % 3 != 0) and a third are watches.
    std::vector<FixtureItem> items;
    for (int i = 0; i < 2400; ++i) {
        const bool snack = i % 3 != 0;
        // Price and both commissions follow the level: every snack ranks below every watch.
        const std::int64_t level = snack ? i : 10000 + i;
        std::optional<int> credit;
        // Every seventh item has unknown credit. Snacks take credits 1 to 9 and watches 10 to 20,
        // so credit also ranks the two groups apart.
        if (i % 7 != 0) credit = snack ? 1 + i % 9 : 10 + i % 11;
        items.push_back({100000 + i, snack ? "零食大礼包" : "手表男款", "n", level, 30, "", "", credit, i % 2 == 0, 0,
                         0, level, level});
    }
    testing::TempDir dir;
    testing::WriteCatalogueDatabase(dir.Path() / "clustered.db", items);
    const auto index = testing::LoadFixtureIndex(dir.Path() / "clustered.db");

    struct Bounds {
        int minCredit;
        int maxCredit;
        bool guarantee;
    };
    // One, two and three characters of 零食大礼包, none of which occurs in 手表男款.
    for (const char* word : {"零食", "零", "食大礼"}) {
        // The bounds are: no credit or guarantee condition, a credit band alone, and a narrow
        // credit band with guarantee.
        for (const Bounds bounds : {Bounds{0, 0, false}, Bounds{5, 20, false}, Bounds{2, 6, true}}) {
            for (std::size_t s = 0; s < kSortKeyCount; ++s) {
                // With 1600 snacks, 1560 is the last full page, 1600 is just past it and 3920 is
                // far past. Under credit bounds fewer items match, so more of these pages are
                // empty.
                for (const std::size_t offset : {0, 40, 1000, 1560, 1600, 3920}) {
                    ItemQuery q;
                    q.words = {word};
                    q.minCredit = bounds.minCredit;
                    q.maxCredit = bounds.maxCredit;
                    q.guaranteeOnly = bounds.guarantee;
                    q.sort = static_cast<SortKey>(s);
                    q.offset = offset;

                    std::vector<const FixtureItem*> expected;
                    for (const FixtureItem& f : items) {
                        bool ok = f.title.find(word) != std::string::npos;
                        // In this reference, a zero minCredit means no credit condition.
                        if (q.minCredit) ok = ok && f.credit && *f.credit >= q.minCredit && *f.credit <= q.maxCredit;
                        if (q.guaranteeOnly) ok = ok && f.guarantee;
                        if (ok) expected.push_back(&f);
                    }
                    const std::vector<std::int64_t> want = ReferencePage(expected, q.sort, offset);
                    const ItemQueryResult got = index->Search(q);
                    SCOPED_TRACE(std::string(word) + " credit " + std::to_string(bounds.minCredit) + ".." +
                                 std::to_string(bounds.maxCredit) + " sort " + std::to_string(s) + " offset " +
                                 std::to_string(offset));
                    ASSERT_EQ(got.total, expected.size());
                    ASSERT_EQ(Ids(*index, got), want);
                }
            }
        }
    }
}

// A price band over the whole catalogue is counted from the price ranking's credit bytes, 16
// at a time with per-lane counters summed every 4,080 places; bands of up to 9,000 items,
// with every kind of credit and guarantee condition, must count and page exactly.
TEST(CatalogueIndexPriceBandTest, WideBandsCountAndPageExactly) {
    std::mt19937_64 rng(11);
    std::vector<FixtureItem> items;
    // 9000 items, all in cid 30, at seed 11. One in six has unknown credit and one in three has
    // guarantee.
    for (int i = 0; i < 9000; ++i) {
        std::optional<int> credit;
        if (rng() % 6 != 0) credit = 1 + static_cast<int>(rng() % 20);
        items.push_back({200000 + i, "商品", "n", static_cast<std::int64_t>(rng() % 100000), 30, "", "", credit,
                         rng() % 3 == 0, 0, 0, static_cast<std::int64_t>(rng() % 1000),
                         static_cast<std::int64_t>(rng() % 1000)});
    }
    testing::TempDir dir;
    testing::WriteCatalogueDatabase(dir.Path() / "band.db", items);
    const auto index = testing::LoadFixtureIndex(dir.Path() / "band.db");

    struct Case {
        std::int64_t minPrice, maxPrice;
        int minCredit, maxCredit;
        bool guarantee;
    };
    // A zero credit bound is open: {1000, 99000, 10, 0} asks for credit 10 and above, and 0..0
    // sets no credit condition at all.
    const std::vector<Case> cases = {
        {100, 99900, 0, 0, false},   {100, 99900, 5, 20, false}, {100, 90000, 1, 20, true},   {100, 90000, 3, 7, false},
        {5000, 6000, 20, 20, false}, {0, 99990, 0, 0, true},     {1000, 99000, 10, 0, false},
    };
    for (const Case& c : cases) {
        for (const SortKey sort : {SortKey::CommissionVolumeDesc, SortKey::PriceDesc}) {
            ItemQuery q;
            q.minPriceCents = c.minPrice;
            q.maxPriceCents = c.maxPrice;
            q.minCredit = c.minCredit;
            q.maxCredit = c.maxCredit;
            q.guaranteeOnly = c.guarantee;
            q.sort = sort;
            q.offset = 40;
            // Zero bounds are read as 1 and 20, the ends of the credits generated above. Any
            // non-zero bound drops items with unknown credit.
            const int lowest = std::max(c.minCredit, 1);
            const int highest = c.maxCredit == 0 ? 20 : c.maxCredit;
            std::vector<const FixtureItem*> expected;
            for (const FixtureItem& f : items) {
                bool ok = f.priceCents >= c.minPrice && f.priceCents <= c.maxPrice;
                if (c.minCredit != 0 || c.maxCredit != 0)
                    ok = ok && f.credit && *f.credit >= lowest && *f.credit <= highest;
                if (c.guarantee) ok = ok && f.guarantee;
                if (ok) expected.push_back(&f);
            }
            const std::vector<std::int64_t> want = ReferencePage(expected, sort, q.offset);
            const ItemQueryResult got = index->Search(q);
            SCOPED_TRACE(std::to_string(c.minPrice) + ".." + std::to_string(c.maxPrice) + " credit " +
                         std::to_string(c.minCredit) + ".." + std::to_string(c.maxCredit) +
                         (c.guarantee ? " guaranteed" : ""));
            ASSERT_EQ(got.total, expected.size());
            ASSERT_EQ(Ids(*index, got), want);
        }
    }
}

// The step of Load that runs out of memory; read by the hook below.
std::string g_exhaustedStep;

// Installs the static Load hook for one scope and clears it on destruction, so later tests load
// without it. Copying is deleted, so the hook is cleared only once.
struct LoadStepHookGuard final {
    explicit LoadStepHookGuard(CatalogueIndex::LoadStepHook hook) { CatalogueIndex::SetLoadStepHook(hook); }
    ~LoadStepHookGuard() { CatalogueIndex::SetLoadStepHook(nullptr); }
    LoadStepHookGuard(const LoadStepHookGuard&) = delete;
    LoadStepHookGuard& operator=(const LoadStepHookGuard&) = delete;
};

TEST(CatalogueIndexLoad, RunningOutOfMemoryInAnyStepIsAFailureWithAReason) {
    testing::TempDir dir;
    testing::WriteFixtureDatabase(dir.Path() / "c.db");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir.Path() / "c.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // sqlite3_close closes the raw handle when the test ends. The same read-only connection serves
    // every Load below.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // The hook throws std::bad_alloc when Load reports the step named in g_exhaustedStep.
    const LoadStepHookGuard guard([](std::string_view step) {
        if (step == g_exhaustedStep) throw std::bad_alloc();
    });
    // Each named step is exhausted in turn. Load must catch the exhaustion, return null without
    // throwing, and give the fixed reason.
    for (const char* step : {"categories", "tree", "snapshot", "items", "order", "rankings", "postings"}) {
        g_exhaustedStep = step;
        std::string error;
        std::unique_ptr<CatalogueIndex> index;
        EXPECT_NO_THROW(index = CatalogueIndex::Load(db.get(), &error)) << step;
        EXPECT_EQ(index, nullptr) << step;
        EXPECT_EQ(error, "not enough memory to load the catalogue") << step;
    }
}

}  // namespace
}  // namespace velmora::server
