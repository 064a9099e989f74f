#include "fixturecatalogue.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace velmora::server::testing {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS categories(
  cid INTEGER PRIMARY KEY, parent_cid INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL,
  is_parent INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'normal', sort_order INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS items(
  num_iid INTEGER PRIMARY KEY, title TEXT NOT NULL, nick TEXT NOT NULL, price_cents INTEGER NOT NULL,
  picture TEXT NOT NULL DEFAULT '', detail_url TEXT NOT NULL DEFAULT '', cid INTEGER NOT NULL,
  province TEXT NOT NULL DEFAULT '', city TEXT NOT NULL DEFAULT '', seller_credit_score INTEGER,
  guarantee INTEGER NOT NULL DEFAULT 0, volume INTEGER NOT NULL DEFAULT 0, commission_rate INTEGER NOT NULL DEFAULT 0,
  commission_num INTEGER NOT NULL DEFAULT 0, commission_volume_cents INTEGER NOT NULL DEFAULT 0,
  shop_title TEXT NOT NULL DEFAULT '', source_click_url TEXT NOT NULL DEFAULT '');
)sql";

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error("fixture SQL failed: " + text);
    }
}

}  // namespace

const std::vector<FixtureItem>& FixtureItems() {
    // numIid, title, nick, price, cid, province, city, credit, guarantee, volume, rate, cnum, cvol
    static const std::vector<FixtureItem> kItems = {
        {1001, "苹果手机 iPhone 15 全新", "数码小店", 558000, 1101, "广东", "深圳", 20, true, 310, 150, 50, 90000},
        {1002, "华为手机 Mate 60", "华为专卖", 699900, 1101, "广东", "广州", 12, false, 120, 200, 80, 120000},
        {1003, "老人手机 大字大声", "银发之家", 19900, 110101, "浙江", "杭州", std::nullopt, true, 45, 500, 5, 500},
        {1004, "数码相机 单反套机", "光影器材", 350000, 1102, "上海", "上海", 8, true, 12, 300, 30, 70000},
        {2001, "女装连衣裙 夏季新款", "衣橱", 12900, 1601, "浙江", "杭州", 3, false, 900, 1000, 200, 3000},
        {2002, "韩版女装T恤 <b>特价</b> & 包邮", "衣橱", 4900, 1602, "江苏", "苏州", 6, true, 800, 1234, 150, 3000},
        {2003, "女装 手机壳 套装", "小饰品", 1500, 1602, "北京", "北京", 16, false, 2000, 800, 150, 800},
        {3001, "实木餐桌 家居 keyword 特供", "木匠", 129900, 30, "四川", "成都", 10, true, 7, 600, 2, 6000},
        {9000000000001, "IPHONE 保护膜 防摔", "膜王", 990, 1101, "香港", "香港", 1, false, 5000, 900, 400, 1000},
        {5001, "神秘商品", "未知", 100, 999, "", "", 5, false, 1, 0, 0, 0},
    };
    return kItems;
}

std::vector<FixtureItem> FillerItems() {
    std::vector<FixtureItem> items;
    for (int i = 0; i < 45; ++i) {
        items.push_back({7000 + i, "测试商品 " + std::to_string(i), "批发店", 1000 + i * 10, 30, "湖南", "长沙",
                         1 + (i % 20), (i % 2) == 0, i, 100, i % 7, 10});
    }
    return items;
}

void WriteFixtureDatabase(const std::filesystem::path& path) {
    std::vector<FixtureItem> all = FixtureItems();
    for (const FixtureItem& f : FillerItems()) all.push_back(f);
    WriteCatalogueDatabase(path, all);
}

void WriteCatalogueDatabase(const std::filesystem::path& path, const std::vector<FixtureItem>& all) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create fixture database");
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, &sqlite3_close);
    Exec(db, kSchema);
    Exec(db,
         "INSERT INTO categories(cid, parent_cid, name, is_parent, sort_order) VALUES"
         "(11, 0, '数码', 1, 1), (1101, 11, '手机', 1, 2), (110101, 1101, '老人机', 0, 1), (1102, 11, '相机', 0, 1),"
         "(16, 0, '女装', 1, 2), (1601, 16, '连衣裙', 0, 1), (1602, 16, 'T恤', 0, 2),"
         "(30, 0, '家居', 0, 3), (2813, 0, '其他', 0, 4)");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO items(num_iid, title, nick, price_cents, cid, province, city, seller_credit_score,"
                       " guarantee, volume, commission_rate, commission_num, commission_volume_cents, shop_title)"
                       " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    Exec(db, "BEGIN");
    for (const FixtureItem& f : all) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, f.numIid);
        sqlite3_bind_text(st, 2, f.title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, f.nick.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 4, f.priceCents);
        sqlite3_bind_int64(st, 5, f.cid);
        sqlite3_bind_text(st, 6, f.province.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 7, f.city.c_str(), -1, SQLITE_TRANSIENT);
        if (f.credit) {
            sqlite3_bind_int(st, 8, *f.credit);
        } else {
            sqlite3_bind_null(st, 8);
        }
        sqlite3_bind_int(st, 9, f.guarantee ? 1 : 0);
        sqlite3_bind_int64(st, 10, f.volume);
        sqlite3_bind_int64(st, 11, f.commissionRate);
        sqlite3_bind_int64(st, 12, f.commissionNum);
        sqlite3_bind_int64(st, 13, f.commissionVolumeCents);
        sqlite3_bind_text(st, 14, (f.nick + "的店").c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error("fixture insert failed");
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
}

TempDir::TempDir() {
    std::random_device rd;
    m_path =
        std::filesystem::temp_directory_path() / ("velmora-server-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::unique_ptr<CatalogueIndex> LoadFixtureIndex(const std::filesystem::path& dbPath) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string error;
    auto index = CatalogueIndex::Load(db, &error);
    sqlite3_close(db);
    if (!index) throw std::runtime_error("cannot load fixture: " + error);
    return index;
}

RunningService::RunningService(ServiceOptions options, httpd::HttpServerOptions serverOptions) {
    m_dbPath = m_dir.Path() / "catalogue.db";
    WriteFixtureDatabase(m_dbPath);
    m_index = LoadFixtureIndex(m_dbPath);
    std::string error;
    if (!m_stats.Open(m_dbPath.string(), &error)) throw std::runtime_error(error);
    serverOptions.bindAddress = "127.0.0.1";
    serverOptions.port = 0;
    if (!m_server.Start(
            serverOptions,
            [this](const httpd::HttpRequest& request) {
                const CatalogueService* service = m_current.load(std::memory_order_acquire);
                if (service) return service->Handle(request);
                httpd::HttpResponse starting;
                starting.status = 503;
                return starting;
            },
            &error)) {
        throw std::runtime_error("cannot start the test service: " + error);
    }
    if (options.publicUrl == ServiceOptions().publicUrl) options.publicUrl = m_server.BaseUrl();
    if (options.releasesDir.empty()) options.releasesDir = m_dir.Path() / "releases";
    m_service = std::make_unique<CatalogueService>(*m_index, m_stats, options);
    m_current.store(m_service.get(), std::memory_order_release);
}

RunningService::~RunningService() { m_server.Stop(); }

}  // namespace velmora::server::testing
