#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../fixtures/tempdir.h"
#include "catalogue/sqlitehandle.h"
#include "index/catalogueindex.h"

namespace velmora::server::testing {

struct FixtureItem {
    std::int64_t numIid;
    std::string title;
    std::string nick;
    std::int64_t priceCents;
    std::int64_t cid;
    std::string province;
    std::string city;
    std::optional<int> credit;
    bool guarantee;
    std::int64_t volume;
    std::int64_t commissionRate;
    std::int64_t commissionNum;
    std::int64_t commissionVolumeCents;
};

// A small handcrafted catalogue:
//   11 数码 (sort 1): 1102 相机 (sort 1), 1101 手机 (sort 2) > 110101 老人机
//   16 女装 (sort 2): 1601 连衣裙, 1602 T恤
//   30 家居 (sort 3), 2813 其他 (sort 4)
// plus 45 filler items "测试商品 N" in 30 for paging, and one item whose category is unknown.
const std::vector<FixtureItem>& FixtureItems();
std::vector<FixtureItem> FillerItems();

struct FixtureCategory {
    std::int64_t cid;
    std::int64_t parentCid;
    std::string name;
    bool isParent;
    std::int64_t sortOrder;
};
// The fixture's category tree drawn above.
const std::vector<FixtureCategory>& FixtureCategories();

// Writes the fixture into a new database file made with the service's own schema.
void WriteFixtureDatabase(const std::filesystem::path& path);
// The fixture's categories (or these) with these items.
void WriteCatalogueDatabase(const std::filesystem::path& path, const std::vector<FixtureItem>& items,
                            const std::vector<FixtureCategory>& categories = FixtureCategories());

using velmora::testing::TempDir;

// Another process's write transaction over the database at `db`, held until Release or the
// end of its owner, as an import of a product list holds one for the whole import.
class WriteLock final {
public:
    explicit WriteLock(const std::filesystem::path& db);
    bool Held() const { return m_held; }
    void Release();

private:
    catalogue::Database m_db;
    catalogue::Transaction m_transaction;  // after the database: rolled back before it closes
    bool m_held = false;
};

// Loads the index straight from a fixture database.
std::unique_ptr<CatalogueIndex> LoadFixtureIndex(const std::filesystem::path& dbPath);

}  // namespace velmora::server::testing
