/*
 * Builds a pseudo-random demo catalogue in SQLite that is the same for the same seed.
 * GenerateCatalogue checks the options and fills a fresh temporary file with journalling off and
 * triggers disabled. When the target already exists, it copies the new tables into it in one
 * transaction; otherwise it renames the file into place. FillCatalogue draws everything from one
 * Prng in a fixed order: categories, the word model from TopCategories, sellers, then each item's
 * category, seller, leaf, title, price, sales and commission. Changing that order changes the
 * catalogue every seed gives.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/categorydata.h"
#include "catalogue/itemtable.h"
#include "catalogue/prng.h"
#include "catalogue/sqlitehandle.h"
#include "catalogue/textsplit.h"

namespace velmora::server::catalogue {

namespace {

// GenerateCatalogue refuses item counts above this or below one.
constexpr std::int64_t kMaxItems = 100000000;
// Sub-category ids are derived from the parent's position, in a range no top-level id uses.
constexpr std::int64_t kSubCategoryBase = 50100000;
// Twelve-digit ids like the marketplace's, ascending so that the rows append to the table.
constexpr std::int64_t kFirstItemId = 520000000000;
// Each item gets its own block of 16 ids: kFirstItemId + i * 16 plus a draw below 16, so item 2
// lands in 520000000032..520000000047 and ids stay unique and ascending.
constexpr std::int64_t kItemIdStride = 16;

// A category that items are filed under, with the nouns its titles may use; for a top-level
// category that is its own leaf, cid is the top-level id.
struct Leaf {
    std::int64_t cid = 0;
    std::vector<std::string_view> nouns;
};

// A top-level category split into word lists, its leaf categories and the sellers listing in it,
// kept as indices into the seller vector.
struct TopModel {
    const TopCategoryData* data = nullptr;
    std::vector<std::string_view> brands;
    std::vector<std::string_view> attrs;
    std::vector<Leaf> leaves;
    std::vector<std::size_t> sellers;
};

struct Seller {
    std::string nick;
    std::string shopTitle;
    std::string_view brand;  // set for a brand's own shop, which sells only that brand
    std::size_t location = 0;
    int credit = 1;
    bool guarantee = true;
};

// Picks an index by relative weights with one uniform draw.
class WeightedPick final {
public:
    void Add(double weight) {
        m_total += weight;
        m_cumulative.push_back(m_total);
    }
    // upper_bound finds the first cumulative total above the target. With weights 1 and 3 the
    // totals are 1 and 4, so a draw of 0.6 gives target 2.4 and index 1. The min covers a target
    // not below the total, which would otherwise point past the end.
    std::size_t Pick(Prng& rng) const {
        const double target = rng.Unit() * m_total;
        const auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), target);
        return std::min(static_cast<std::size_t>(it - m_cumulative.begin()), m_cumulative.size() - 1);
    }

private:
    std::vector<double> m_cumulative;
    double m_total = 0.0;
};

template <typename T>
const T& PickOne(Prng& rng, const std::vector<T>& values) {
    return values[rng.Below(values.size())];
}

// Turns each TopCategoryData into word lists and leaves. A sub-category's cid is kSubCategoryBase
// + top position * 100 + sub position + 1, so the second sub of the third top gets 50100000 + 200
// + 2 = 50100202, the same id InsertCategories writes.
std::vector<TopModel> BuildModel() {
    std::vector<TopModel> tops;
    std::size_t index = 0;
    for (const TopCategoryData& data : TopCategories()) {
        TopModel top;
        top.data = &data;
        top.brands = SplitText(data.brands, '|');
        top.attrs = SplitText(data.attrs, '|');
        std::size_t subIndex = 0;
        for (std::string_view sub : SplitText(data.subs, ';')) {
            const std::size_t eq = sub.find('=');
            Leaf leaf;
            leaf.nouns = SplitText(sub.substr(eq + 1), ',');
            // eq == 0 is the "=noun,..." form, whose nouns file under the top-level id itself.
            leaf.cid = eq == 0 ? data.cid : kSubCategoryBase + static_cast<std::int64_t>(index * 100 + subIndex + 1);
            top.leaves.push_back(std::move(leaf));
            ++subIndex;
        }
        tops.push_back(std::move(top));
        ++index;
    }
    return tops;
}

// Writes each top-level category in TopCategories order, with sort_order from 1 and parent_cid 0.
// Unless a category is its own leaf, its sub-categories follow under it with BuildModel's cid
// formula. Stops at the first failed insert with the error filled.
bool InsertCategories(sqlite3* db, std::string* error) {
    Statement insert;
    if (!insert.Prepare(db,
                        "INSERT INTO categories(cid, parent_cid, name, is_parent, status, sort_order) "
                        "VALUES(?, ?, ?, ?, 'normal', ?)",
                        error)) {
        return false;
    }
    const auto add = [&](std::int64_t cid, std::int64_t parent, std::string_view name, bool isParent,
                         std::int64_t order) {
        // Reset before binding lets the one prepared statement serve every row.
        insert.Reset();
        insert.BindInt(1, cid);
        insert.BindInt(2, parent);
        insert.BindText(3, name);
        insert.BindInt(4, isParent ? 1 : 0);
        insert.BindInt(5, order);
        if (insert.Step() != SQLITE_DONE) {
            *error = DescribeError(db, "insert category");
            return false;
        }
        return true;
    };
    std::size_t index = 0;
    for (const TopCategoryData& data : TopCategories()) {
        const auto subs = SplitText(data.subs, ';');
        // The same test as BuildModel's eq == 0: a single sub entry that starts with '='.
        const bool leaf = subs.size() == 1 && subs[0].front() == '=';
        if (!add(data.cid, 0, data.name, !leaf, static_cast<std::int64_t>(index + 1))) {
            return false;
        }
        if (!leaf) {
            for (std::size_t j = 0; j < subs.size(); ++j) {
                const std::int64_t cid = kSubCategoryBase + static_cast<std::int64_t>(index * 100 + j + 1);
                // The sub-category's name is the part before '=', so "shoes=boot,sneaker" gives
                // "shoes".
                if (!add(cid, data.cid, subs[j].substr(0, subs[j].find('=')), false,
                         static_cast<std::int64_t>(j + 1))) {
                    return false;
                }
            }
        }
        ++index;
    }
    return true;
}

constexpr const char* kNickHeads[] = {"小",   "阿",   "蓝色", "甜甜", "潮流", "时尚", "优品", "小猪", "快乐", "阳光",
                                      "星星", "花花", "木子", "悠悠", "糖果", "米兰", "可可", "简单", "大熊", "丫丫",
                                      "安安", "乐乐", "红叶", "清风", "明月", "老王", "贝贝", "晴天", "橙子", "柠檬",
                                      "小鱼", "猫咪", "森林", "海边", "南方", "北方", "东东", "西西", "依依", "美美"};
// Two of the eight middles are empty, so about a quarter of these nicks join head and tail
// directly.
constexpr const char* kNickMiddles[] = {"", "", "的", "家", "之", "小", "爱", "宝"};
constexpr const char* kNickTails[] = {"小店",   "百货", "精品屋", "杂货铺", "数码", "工作室", "衣橱", "美妆",
                                      "生活馆", "优选", "严选",   "商行",   "贸易", "666",    "888",  "2008",
                                      "1688",   "妈妈", "姐姐",   "哥哥",   "宝贝", "时光",   "良品", "馆"};
constexpr const char* kLatinNicks[] = {"lily", "tb",   "coco", "jack", "amy",   "kiki",   "sunny", "lucky", "happy",
                                       "tony", "vivi", "momo", "baby", "angel", "summer", "leo",   "judy",  "mini"};
constexpr const char* kShopSuffixes[] = {"的小店", "精品店", "小铺", "的店", "杂货铺", "优选店", "工厂店"};
constexpr const char* kBrandShopSuffixes[] = {"官方旗舰店", "旗舰店", "专卖店", "专营店"};

template <std::size_t N>
const char* PickOne(Prng& rng, const char* const (&values)[N]) {
    return values[rng.Below(N)];
}

// Seller credit 1..20: most sellers sit in the hearts and low diamonds, crowns are rare.
constexpr double kCreditWeights[20] = {3.0, 5.0, 7.0, 8.0, 9.0, 10.0, 10.0, 9.0, 8.0, 7.0,
                                       6.0, 5.0, 4.0, 3.0, 2.0, 1.5,  1.0,  0.6, 0.3, 0.1};

// Makes one seller per 40 items, at least four per top-level category and at most 60000: 1,000,000
// items make 25,000 sellers, and 100 items over 10 categories make 40. Each seller gets a unique
// nick, a weighted location and credit, and is listed under one top-level category.
std::vector<Seller> MakeSellers(Prng& rng, std::int64_t items, std::vector<TopModel>& tops,
                                const WeightedPick& topPick) {
    const std::size_t count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(items / 40, static_cast<std::int64_t>(tops.size()) * 4, 60000));
    WeightedPick locationPick;
    for (const LocationData& location : SellerLocations()) {
        locationPick.Add(location.weight);
    }
    WeightedPick creditPick;
    for (double weight : kCreditWeights) {
        creditPick.Add(weight);
    }
    std::vector<Seller> sellers;
    sellers.reserve(count);
    std::unordered_set<std::string> nicks;
    for (std::size_t i = 0; i < count; ++i) {
        // Every category gets sellers of its own first, so none is left without.
        const std::size_t top = i < tops.size() ? i : topPick.Pick(rng);
        Seller seller;
        if (rng.Chance(0.2)) {
            seller.nick = PickOne(rng, kLatinNicks);
            seller.nick += std::to_string(rng.Between(1, 99999));
        } else {
            seller.nick = PickOne(rng, kNickHeads);
            seller.nick += PickOne(rng, kNickMiddles);
            seller.nick += PickOne(rng, kNickTails);
            if (rng.Chance(0.4)) {
                seller.nick += std::to_string(rng.Between(1, 999));
            }
        }
        // Nicks are unique on the marketplace.
        while (!nicks.insert(seller.nick).second) {
            seller.nick += std::to_string(rng.Between(0, 9));
        }
        seller.location = locationPick.Pick(rng);
        // Pick returns an index 0..19 into kCreditWeights, so credit is 1..20.
        seller.credit = static_cast<int>(creditPick.Pick(rng)) + 1;
        seller.guarantee = rng.Chance(seller.credit >= 6 ? 0.95 : 0.8);
        // The chance of a brand's own shop grows with credit: 0.12 + 1 * 0.02 = 14% at credit 1,
        // 52% at credit 20.
        if (rng.Chance(0.12 + seller.credit * 0.02)) {
            seller.brand = PickOne(rng, tops[top].brands);
            seller.shopTitle = std::string(seller.brand) + PickOne(rng, kBrandShopSuffixes);
        } else {
            seller.shopTitle = seller.nick + PickOne(rng, kShopSuffixes);
        }
        // The seller's index is stored rather than a reference, which would not survive the vector
        // growing.
        tops[top].sellers.push_back(sellers.size());
        sellers.push_back(std::move(seller));
    }
    return sellers;
}

// Draws a log-normal price around the category's median, clamps it to 0.5..999999 yuan and rounds
// it the way sellers do. 237.4 yuan becomes 237, and 60% of the time 239 or 238. 12.34 yuan
// becomes 123 dimes, and half the time 129. The result is in cents, so 239 yuan returns 23900.
std::int64_t MakePriceCents(Prng& rng, const TopCategoryData& data) {
    double yuan = data.medianYuan * std::exp(data.spread * rng.Normal());
    yuan = std::clamp(yuan, 0.5, 999999.0);
    // Sellers price in round numbers ending in 9 or 8 above a hundred yuan, in dimes below.
    if (yuan >= 100.0) {
        auto whole = static_cast<std::int64_t>(yuan);
        if (rng.Chance(0.6)) {
            whole = whole / 10 * 10 + (rng.Chance(0.7) ? 9 : 8);
        }
        return whole * 100;
    }
    auto dimes = static_cast<std::int64_t>(yuan * 10.0);
    if (rng.Chance(0.5)) {
        dimes = dimes / 10 * 10 + 9;
    }
    return std::max<std::int64_t>(dimes, 1) * 10;
}

// Sales follow a power law: most items sell a handful, a few sell tens of thousands.
std::int64_t MakeVolume(Prng& rng) {
    if (rng.Chance(0.3)) {
        return 0;
    }
    // A Pareto tail: u = 0.5 gives 2 * (2.16 - 1), about 2 sales, and u = 0.01 gives about 2 *
    // (166.8 - 1), 331 sales. Draws of u near zero are capped at 300000.
    const double value = 2.0 * (std::pow(rng.Unit(), -1.0 / 0.9) - 1.0);
    return static_cast<std::int64_t>(std::min(value, 300000.0));
}

// Rates fall in four bands with shares of 40%, 40%, 16% and 4%, and are cut to a multiple of 10,
// so 1234 becomes 1230. The paid-out sum divides by 10000, so the unit is a hundredth of a
// percent.
std::int64_t MakeCommissionRate(Prng& rng) {
    const double u = rng.Unit();
    std::int64_t rate = 0;
    if (u < 0.40) {
        rate = rng.Between(100, 500);
    } else if (u < 0.80) {
        rate = rng.Between(500, 1500);
    } else if (u < 0.96) {
        rate = rng.Between(1500, 3000);
    } else {
        rate = rng.Between(3000, 5000);
    }
    return rate / 10 * 10;
}

// Titles read like sellers write them: a selling word, the brand, a few attributes, the
// product noun and the word shoppers search for, with no word repeated.
void MakeTitle(Prng& rng, const TopModel& top, const Leaf& leaf, std::string_view brand,
               std::vector<std::string_view>& scratch, const std::vector<std::string_view>& common,
               std::string& title) {
    // A word already contained in the title is skipped, even as part of a longer word, so no
    // attribute appears twice.
    const auto appendNew = [&title](std::string_view word) {
        if (title.find(word) == std::string::npos) {
            title += word;
        }
    };
    title.clear();
    if (rng.Chance(0.5)) {
        title += PickOne(rng, common);
    }
    // A brand shop's items always carry its own brand; other sellers name a random brand of the
    // category three times in four.
    if (!brand.empty() || rng.Chance(0.75)) {
        title += brand.empty() ? PickOne(rng, top.brands) : brand;
        title += ' ';
    }
    scratch.assign(top.attrs.begin(), top.attrs.end());
    const auto attrCount = std::min<std::size_t>(static_cast<std::size_t>(rng.Between(1, 3)), scratch.size());
    for (std::size_t i = 0; i < attrCount; ++i) {
        // A partial Fisher-Yates shuffle: swapping a random later attribute into slot i draws
        // attrCount distinct attributes from the scratch copy.
        const std::size_t pick = i + rng.Below(scratch.size() - i);
        std::swap(scratch[i], scratch[pick]);
        appendNew(scratch[i]);
    }
    const std::string_view noun = PickOne(rng, leaf.nouns);
    title += noun;
    const std::string_view tag = top.data->tag;
    // The search tag is added only when the noun does not already contain it.
    if (!tag.empty() && noun.find(tag) == std::string_view::npos && rng.Chance(0.6)) {
        title += tag;
    }
    if (rng.Chance(0.3)) {
        const std::string_view word = PickOne(rng, common);
        if (title.find(word) == std::string::npos) {
            title += ' ';
            title += word;
        }
    }
}

// Names a file beside the database: "cat.db" with ".tmp" gives "cat.db.tmp", and that with
// "-journal" gives "cat.db.tmp-journal".
std::string SidePath(const std::string& path, const char* suffix) { return path + suffix; }

// Runs on a connection where the schema already exists and a transaction is open. It inserts
// categories and then every item, stopping at the first failed write with error filled.
bool FillCatalogue(sqlite3* db, const GenerateOptions& options,
                   const std::function<void(std::int64_t, std::int64_t)>& progress, std::string* error) {
    if (!InsertCategories(db, error)) {
        return false;
    }
    Prng rng(options.seed);
    std::vector<TopModel> tops = BuildModel();
    WeightedPick topPick;
    for (const TopModel& top : tops) {
        topPick.Add(top.data->weight);
    }
    const std::vector<Seller> sellers = MakeSellers(rng, options.items, tops, topPick);
    const std::vector<std::string_view> common = SplitText(CommonAttributes(), '|');
    const auto locations = SellerLocations();

    ItemInsert insert;
    if (!insert.Prepare(db, ItemInsert::Existing::Fail, error)) {
        return false;
    }
    // Progress is reported every 1% of items but no more often than every 1000 items: 1,000,000
    // items report every 10,000, and 50,000 items every 1,000. The final call is left to
    // GenerateCatalogue, after the file is in place.
    const std::int64_t step = std::max<std::int64_t>(options.items / 100, 1000);
    std::string title;
    std::vector<std::string_view> scratch;
    for (std::int64_t i = 0; i < options.items; ++i) {
        const TopModel& top = tops[topPick.Pick(rng)];
        // A few big sellers carry most of a category's listings.
        const double share = std::pow(rng.Unit(), 2.5);
        const Seller& seller = sellers[top.sellers[std::min(
            static_cast<std::size_t>(share * static_cast<double>(top.sellers.size())), top.sellers.size() - 1)]];
        const Leaf& leaf = PickOne(rng, top.leaves);
        MakeTitle(rng, top, leaf, seller.brand, scratch, common, title);
        const std::int64_t price = MakePriceCents(rng, *top.data);
        const std::int64_t volume = MakeVolume(rng);
        const std::int64_t rate = MakeCommissionRate(rng);
        // Between 5% and 50% of the item's sales are counted as made through affiliates.
        const auto affiliateSales = static_cast<std::int64_t>(static_cast<double>(volume) * (0.05 + 0.45 * rng.Unit()));
        // Commission paid in cents is affiliate sales * price cents * rate / 10000, so 10 sales of
        // a 2900-cent item at rate 1230 pay 3567 cents.
        const auto paidOut = static_cast<std::int64_t>(std::llround(
            static_cast<double>(affiliateSales) * static_cast<double>(price) * static_cast<double>(rate) / 10000.0));
        const LocationData& location = locations[seller.location];

        ItemRow row;
        row.numIid = kFirstItemId + i * kItemIdStride + static_cast<std::int64_t>(rng.Below(kItemIdStride));
        row.title = title;
        row.nick = seller.nick;
        row.priceCents = price;
        row.cid = leaf.cid;
        row.province = location.province;
        row.city = location.city;
        row.sellerCreditScore = seller.credit;
        row.guarantee = seller.guarantee;
        row.volume = volume;
        row.commissionRate = rate;
        row.commissionNum = affiliateSales;
        row.commissionVolumeCents = paidOut;
        row.shopTitle = seller.shopTitle;
        if (!insert.Write(row)) {
            *error = DescribeError(db, "insert item");
            return false;
        }
        if (progress && ((i + 1) % step == 0) && i + 1 < options.items) {
            progress(i + 1, options.items);
        }
    }
    // Statistics let SQLite plan queries over the catalogue (by category, for a start) from
    // how many rows each index leaves; on a million items this costs half a second.
    if (sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = DescribeError(db, "analyse the catalogue");
        return false;
    }
    return true;
}

// Empties main's two catalogue tables and refills them from the attached fresh file in key order,
// naming each copied column so the two files only need to share those columns.
constexpr const char* kCopyCatalogue =
    "DELETE FROM main.items; DELETE FROM main.categories;"
    "INSERT INTO main.categories(cid, parent_cid, name, is_parent, status, sort_order)"
    " SELECT cid, parent_cid, name, is_parent, status, sort_order FROM fresh.categories ORDER BY cid;"
    "INSERT INTO main.items(num_iid, title, nick, price_cents, picture, detail_url, cid, province, city,"
    " seller_credit_score, guarantee, volume, commission_rate, commission_num, commission_volume_cents,"
    " shop_title, source_click_url)"
    " SELECT num_iid, title, nick, price_cents, picture, detail_url, cid, province, city,"
    " seller_credit_score, guarantee, volume, commission_rate, commission_num, commission_volume_cents,"
    " shop_title, source_click_url FROM fresh.items ORDER BY num_iid;";

// Puts the catalogue generated into `freshPath` in place of the one in the database at
// `dbPath`, in one transaction. The database itself stays: a running service keeps its
// connections, its statistics and releases stay, and it sees the new catalogue version
// together with the new rows.
bool ReplaceCatalogueTables(const std::string& dbPath, const std::string& freshPath, std::string* error) {
    Database db;
    // Opened without CREATE; GenerateCatalogue calls this only when the file already exists.
    if (!db.Open(dbPath, SQLITE_OPEN_READWRITE, error)) return false;
    // A service records its statistics in the same file; its writes wait this long at most.
    sqlite3_busy_timeout(db.Get(), 10000);
    Statement attach;
    if (!attach.Prepare(db.Get(), "ATTACH DATABASE ? AS fresh", error)) return false;
    attach.BindText(1, freshPath);
    if (attach.Step() != SQLITE_DONE) {
        *error = DescribeError(db.Get(), "cannot read the generated catalogue");
        return false;
    }
    Transaction transaction;
    if (!transaction.Begin(db.Get())) {
        *error = DescribeError(db.Get(), "cannot write the catalogue");
        return false;
    }
    // Any failure returns before Commit, so the schema step, the copy and the version bump are
    // committed together or not at all.
    if (!CreateSchema(db.Get(), error) || !db.Exec(kCopyCatalogue, error) || !BumpCatalogueVersion(db.Get(), error)) {
        return false;
    }
    if (!transaction.Commit()) {
        *error = DescribeError(db.Get(), "cannot write the catalogue");
        return false;
    }
    return db.Exec("DETACH DATABASE fresh", error);
}

}  // namespace

bool GenerateCatalogue(const GenerateOptions& options,
                       const std::function<void(std::int64_t done, std::int64_t total)>& progress, std::string* error) {
    std::string scratchError;
    // A null error pointer is allowed; failure messages then go to a local string.
    std::string& failure = error != nullptr ? *error : scratchError;
    if (options.dbPath.empty()) {
        failure = "no database file given";
        return false;
    }
    if (options.items < 1 || options.items > kMaxItems) {
        failure = "the number of items must be between 1 and " + std::to_string(kMaxItems);
        return false;
    }
    // The new catalogue is built in "<db>.tmp". A leftover from an earlier run and its journal are
    // removed first, so the build starts from an empty file.
    const std::string tempPath = SidePath(options.dbPath, ".tmp");
    std::error_code ec;
    std::filesystem::remove(tempPath, ec);
    std::filesystem::remove(SidePath(tempPath, "-journal"), ec);
    bool ok = false;
    {
        Database db;
        if (!db.Open(tempPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &failure)) {
            std::filesystem::remove(tempPath, ec);
            return false;
        }
        // The file is new and renamed into place only when complete, so a crash costs
        // nothing but the temporary file: journalling and syncing would only slow the load.
        // The new tables already count as a revision of their own: the rows need not count
        // it on, each through its trigger, in a file no one else has open yet.
        sqlite3_db_config(db.Get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        // The chain stops at the first failing step, whose message lands in failure. The block
        // ends the connection before the file is attached or renamed.
        ok = db.Exec(
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;"
                 "PRAGMA temp_store=MEMORY; PRAGMA locking_mode=EXCLUSIVE;",
                 &failure) &&
             CreateSchema(db.Get(), &failure) && db.Exec("BEGIN", &failure) &&
             FillCatalogue(db.Get(), options, progress, &failure) && BumpCatalogueVersion(db.Get(), &failure) &&
             db.Exec("COMMIT", &failure) && db.Exec("PRAGMA journal_mode=DELETE", &failure);
    }
    if (!ok) {
        std::filesystem::remove(tempPath, ec);
        return false;
    }
    // An existing target keeps its file: its tables are replaced in place, and the temporary file
    // is removed whether or not that succeeds.
    if (std::filesystem::exists(options.dbPath, ec)) {
        const bool replaced = ReplaceCatalogueTables(options.dbPath, tempPath, &failure);
        std::filesystem::remove(tempPath, ec);
        if (!replaced) return false;
        if (progress) progress(options.items, options.items);
        return true;
    }
    // A journal or WAL left by the previous catalogue would be replayed into the new file.
    std::filesystem::remove(SidePath(options.dbPath, "-wal"), ec);
    std::filesystem::remove(SidePath(options.dbPath, "-shm"), ec);
    std::filesystem::remove(SidePath(options.dbPath, "-journal"), ec);
    // The target did not exist when checked, so the finished file is moved into its place in one
    // rename.
    std::filesystem::rename(tempPath, options.dbPath, ec);
    if (ec) {
        failure = "cannot move the new catalogue into place: " + ec.message();
        std::filesystem::remove(tempPath, ec);
        return false;
    }
    // The last progress call comes only once the catalogue is in place, so "done == total" means
    // the file is ready.
    if (progress) {
        progress(options.items, options.items);
    }
    return true;
}

}  // namespace velmora::server::catalogue
