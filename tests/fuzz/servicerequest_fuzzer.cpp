// The service's answer to a raw request target, over a small catalogue built in memory.
//
// Input: one flag byte, then the request target ("/path?query"). Flag bit 0 asks for the
// query to be signed as a genuine client would sign it, so that item searches and category
// lists get past the signature check and reach the index; bit 1 makes the request a HEAD.
// Without bit 0 the target goes in exactly as given, signature and all.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/itemtable.h"
#include "fuzzsupport.h"
#include "httpd/httpserver.h"
#include "index/catalogueindex.h"
#include "replies/catalogueservice.h"
#include "service/records.h"
#include "service/signing.h"
#include "service/taobaoke_items.h"
#include "stats/statsstore.h"

using namespace velmora;

namespace {

constexpr std::string_view kPid = "mm_10011550_0_0";

// Categories three levels deep, titles in Chinese and ASCII with markup in one, a price of
// zero, an item without a credit score and one whose category is missing: enough for the
// search filters, sorts, paging and escaping to have something to work on.
constexpr const char* kCategories = R"sql(
INSERT INTO categories(cid, parent_cid, name, is_parent, sort_order) VALUES
 (11, 0, '数码', 1, 1), (1101, 11, '手机', 1, 2), (110101, 1101, '老人机', 0, 1), (1102, 11, '相机', 0, 1),
 (16, 0, '女装', 1, 2), (1601, 16, '连衣裙', 0, 1), (30, 0, '家居', 0, 3);
)sql";

using server::catalogue::ItemRow;
// num_iid, title, nick, price, picture, detail_url, cid, province, city, credit, guarantee,
// volume, rate, commission_num, commission_volume, shop_title, source_click_url
// clang-format off
const ItemRow kItems[] = {
    {1001, "苹果手机 iPhone 15 全新", "数码小店", 558000, {}, {}, 1101, "广东", "深圳", 20, true, 310, 150, 50, 90000, "数码小店的店", {}},
    {1002, "华为手机 Mate 60", "华为专卖", 699900, {}, {}, 1101, "广东", "广州", 12, false, 120, 200, 80, 120000, "华为", {}},
    {1003, "老人手机 大字大声", "银发之家", 19900, {}, {}, 110101, "浙江", "杭州", std::nullopt, true, 45, 500, 5, 500, "", {}},
    {1004, "数码相机 单反套机", "光影器材", 350000, {}, {}, 1102, "上海", "上海", 8, true, 12, 300, 30, 70000, "光影", {}},
    {2001, "女装连衣裙 夏季新款", "衣橱", 12900, {}, {}, 1601, "浙江", "杭州", 3, false, 900, 1000, 200, 3000, "衣橱", {}},
    {2002, "韩版女装T恤 <b>特价</b> & 包邮", "衣橱", 4900, {}, {}, 1601, "江苏", "苏州", 6, true, 800, 1234, 150, 3000, "衣橱", {}},
    {3001, "实木餐桌 家居 keyword 特供", "木匠", 0, {}, {}, 30, "四川", "成都", 1, true, 7, 600, 2, 6000, "木匠", {}},
    {5001, "神秘商品", "未知", 100, {}, {}, 999, "", "", 5, false, 1, 0, 0, 0, "", {}},
};
// clang-format on

struct Service {
    fuzz::TempFolder releases{"releases"};
    std::unique_ptr<server::CatalogueIndex> index;
    server::StatsStore stats;
    std::unique_ptr<server::CatalogueService> service;
};

std::unique_ptr<server::CatalogueIndex> LoadCatalogue() {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return nullptr;
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, &sqlite3_close);
    std::string error;
    if (!server::catalogue::CreateSchema(db, &error)) return nullptr;
    if (sqlite3_exec(db, kCategories, nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    server::catalogue::ItemInsert insert;
    if (!insert.Prepare(db, server::catalogue::ItemInsert::Existing::Fail, &error)) return nullptr;
    for (const ItemRow& item : kItems) {
        if (!insert.Write(item)) return nullptr;
    }
    return server::CatalogueIndex::Load(db, &error);
}

Service& TheService() {
    static Service s;
    return s;
}

// The query with any sign parameter replaced by the signature a client would send for it;
// nullopt when the query does not decode (the service refuses it before the signature).
std::optional<std::string> Resigned(std::string_view path, std::string query) {
    const auto pairs = httpd::ParseQuery(query);
    if (!pairs) return std::nullopt;
    auto first = [&](std::string_view name) -> const std::string* {
        for (const auto& [key, value] : *pairs) {
            if (key == name) return &value;
        }
        return nullptr;
    };
    std::string kept;
    for (std::size_t start = 0; start <= query.size();) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string_view piece = std::string_view(query).substr(start, end - start);
        if (!piece.empty() && !piece.starts_with("sign=") && piece != "sign") {
            kept += (kept.empty() ? "" : "&") + std::string(piece);
        }
        start = end + 1;
    }
    if (!first("stamp")) kept += "&stamp=1";
    if (!first("pid")) kept += "&pid=" + std::string(kPid);
    const std::string stamp = first("stamp") ? *first("stamp") : "1";
    const std::string pid = first("pid") ? *first("pid") : std::string(kPid);

    std::string condition;
    if (path == "/taobao/tb_itemcats.php") {
        for (std::string_view name : {"cids", "parent_cid"}) {
            if (const std::string* value = first(name)) condition += *value;
        }
    } else {
        service::Tbk_Items_Cond cond;
        for (std::size_t i = 0; i < service::Tbk_Items_Cond::kFieldCount; ++i) {
            if (const std::string* value = first(service::Tbk_Items_Cond::kFields.names[i])) cond[i] = *value;
        }
        condition = service::ItemsConditionText(cond);
    }
    return kept + "&sign=" + service::SignRequest(pid, stamp, condition);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Service& s = TheService();
    s.index = LoadCatalogue();
    std::string error;
    if (!s.index || !s.stats.Open(":memory:", &error)) {
        std::fprintf(stderr, "cannot set up the fuzzing catalogue: %s\n", error.c_str());
        std::abort();
    }
    fuzz::WriteBytes(s.releases.Path() / "velmora-1.1.zip", "PK\x05\x06");
    server::ServiceOptions options;
    options.releasesDir = s.releases.Path();
    options.clock = [] { return std::int64_t{1700000000}; };
    // Small, so that a run over many inputs exercises eviction as well as reuse.
    options.replyCacheEntries = 64;
    options.replyCacheBytes = std::size_t{1} << 20;
    s.service = std::make_unique<server::CatalogueService>(*s.index, s.stats, options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    httpd::HttpRequest request;
    request.method = (flags & 2) != 0 ? "HEAD" : "GET";
    request.target = std::string(fuzz::AsText(data + 1, size - 1));
    const std::size_t mark = request.target.find('?');
    request.path = request.target.substr(0, mark);
    request.query = mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
    if ((flags & 1) != 0) {
        if (std::optional<std::string> query = Resigned(request.path, request.query)) {
            request.query = std::move(*query);
            request.target = request.path + "?" + request.query;
        }
    }
    request.remoteAddress = "127.0.0.1";
    (void)TheService().service->Handle(request);
    return 0;
}
