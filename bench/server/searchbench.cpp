// Query engine figures over a large catalogue. The catalogue is VELMORA_BENCH_DB, or a
// 1,000,000-item demo catalogue generated once into the temp folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "index/catalogueindex.h"
#include "replies/catalogueservice.h"
#include "replies/itemxml.h"
#include "service/signing.h"
#include "stats/statsstore.h"
#include "text/keywordtext.h"

#ifdef VELMORA_HAVE_CATALOGUE
#include "benchcatalogue.h"
#include "catalogue/catalogue.h"
#endif

namespace {

using velmora::server::CatalogueIndex;
using velmora::server::ItemQuery;
using velmora::server::SortKey;

std::unique_ptr<CatalogueIndex> g_index;

std::string DatabasePath() { return velmora::bench::BenchDatabasePath(); }

void BM_LoadIndex(benchmark::State& state) {
    const std::string path = DatabasePath();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::string error;
        g_index = CatalogueIndex::Load(db, &error);
        sqlite3_close(db);
        if (!g_index) state.SkipWithError(error.c_str());
    }
    if (g_index) state.counters["items"] = static_cast<double>(g_index->ItemCount());
}
BENCHMARK(BM_LoadIndex)->Iterations(1)->Unit(benchmark::kMillisecond);

// The search form always sends its price and credit bounds (0..999999999, 5heart..5goldencrown).
ItemQuery FormQuery(const char* keyword, std::int64_t cid = 0) {
    ItemQuery q;
    q.words = velmora::server::SplitKeywordWords(keyword);
    q.cid = cid;
    q.minPriceCents = 0;
    q.maxPriceCents = 99999999900;
    q.minCredit = 5;
    q.maxCredit = 20;
    return q;
}

// `forgetWords` forgets the remembered words before each search, so that it times a word of
// three or more characters checked against the titles, as on its first search; the other
// figures time the later searches, which find it remembered.
void TimeSearches(benchmark::State& state, const ItemQuery& query, bool forgetWords) {
    if (!g_index) {
        state.SkipWithError("no index");
        return;
    }
    std::uint64_t total = 0;
    for (auto _ : state) {
        if (forgetWords) {
            state.PauseTiming();
            g_index->ForgetRememberedWords();
            state.ResumeTiming();
        }
        auto result = g_index->Search(query);
        total = result.total;
        benchmark::DoNotOptimize(result);
    }
    state.counters["total_results"] = static_cast<double>(total);
}

void RunSearch(benchmark::State& state, ItemQuery query) { TimeSearches(state, query, false); }
void RunSearchFirstTime(benchmark::State& state, ItemQuery query) { TimeSearches(state, query, true); }

ItemQuery DressesInAPriceBand() {
    ItemQuery q = FormQuery("连衣裙");
    q.minPriceCents = 5000;
    q.maxPriceCents = 20000;
    return q;
}

BENCHMARK_CAPTURE(RunSearch, keyword_shouji_2char, FormQuery("手机"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, keyword_nvzhuang_2char, FormQuery("女装"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, keyword_yurongfu_3char, FormQuery("羽绒服"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearchFirstTime, keyword_yurongfu_3char, FormQuery("羽绒服"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearchFirstTime, keyword_lianyiqun_3char_price_band, DressesInAPriceBand())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, keyword_lianyiqun_3char_price_band, DressesInAPriceBand())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, keyword_ji_1char_common, FormQuery("机"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, keyword_space_1char_very_common, FormQuery("款"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, no_keyword_form_defaults, FormQuery(""))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, no_keyword_form_defaults_price_desc,
                  [] {
                      ItemQuery q = FormQuery("");
                      q.sort = SortKey::PriceDesc;
                      return q;
                  }())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, no_keyword_price_band,
                  [] {
                      ItemQuery q = FormQuery("");
                      q.minPriceCents = 10000;
                      q.maxPriceCents = 50000;
                      return q;
                  }())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, no_keyword_no_filters, ItemQuery{})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, keyword_price_asc_page99,
                  [] {
                      ItemQuery q = FormQuery("手机");
                      q.sort = SortKey::PriceAsc;
                      q.offset = 98 * 40;
                      return q;
                  }())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunSearch, keyword_narrow_area_guarantee,
                  [] {
                      ItemQuery q = FormQuery("手机");
                      q.areas = {"西藏"};
                      q.guaranteeOnly = true;
                      return q;
                  }())
    ->Unit(benchmark::kMicrosecond);

// The searches of bench/server/run-load.sh's mix, one keyword at a time: each iteration is
// the next of its 5 sorts x 4 pages, so the figure is the keyword's mean search cost in that
// mix, and the keywords side by side show which plans the mix's throughput hangs on.
void RunKeywordMix(benchmark::State& state, const char* keyword) {
    if (!g_index) return state.SkipWithError("no index");
    std::vector<ItemQuery> queries;
    for (const SortKey sort : {SortKey::CommissionVolumeDesc, SortKey::PriceAsc, SortKey::PriceDesc,
                               SortKey::CreditDesc, SortKey::CommissionNumDesc}) {
        for (std::size_t page = 0; page < 4; ++page) {
            ItemQuery q = FormQuery(keyword);
            q.sort = sort;
            q.offset = page * 40;
            queries.push_back(std::move(q));
        }
    }
    std::size_t next = 0;
    for (auto _ : state) {
        auto result = g_index->Search(queries[next]);
        benchmark::DoNotOptimize(result);
        next = (next + 1) % queries.size();
    }
}
[[maybe_unused]] const bool g_keywordMixRegistered = [] {
    for (const char* keyword : {"手机", "女装", "羽绒服", "款",   "新",   "连衣裙", "男鞋", "耳机", "包", "童装",
                                "T恤",  "儿童", "充电",   "运动", "外套", "口红",   "零食", "手表", "茶", ""}) {
        const std::string name = std::string("keyword_mix/") + (*keyword != 0 ? keyword : "(none)");
        benchmark::RegisterBenchmark(name.c_str(), RunKeywordMix, keyword)->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

// Whole requests through the service, XML included.
struct ServiceHarness {
    velmora::server::StatsStore stats;
    std::unique_ptr<velmora::server::CatalogueService> service;
    std::filesystem::path statsPath = std::filesystem::temp_directory_path() / "velmora-bench-stats.db";
    explicit ServiceHarness(bool replyCache = true) {
        std::string error;
        stats.Open(statsPath.string(), &error);
        velmora::server::ServiceOptions options;
        if (!replyCache) options.replyCacheEntries = 0;
        service = std::make_unique<velmora::server::CatalogueService>(*g_index, stats, std::move(options));
    }
};

std::string SignedTarget(const std::string& script, const std::string& query, const std::string& condition) {
    const std::string pid = "mm_10011550_0_0";
    return query + "&stamp=1700000000&pid=" + pid +
           "&sign=" + velmora::service::SignRequest(pid, "1700000000", condition) + (script.empty() ? "" : "");
}

// A whole item search as the search form sends it. With the reply cache on, every iteration
// after the first is a cache hit (the stamp and signature do not change), so the cached figure
// is the cost of a repeated search; the uncached one runs the search and writes the XML.
velmora::httpd::HttpRequest ItemSearchRequest(const std::string& keyword) {
    velmora::httpd::HttpRequest request;
    request.method = "GET";
    request.path = "/taobao/tbk_items.php";
    request.query = SignedTarget("",
                                 "fields=nick,title,price,pic_url,num_iid,click_url,commission,commission_num,"
                                 "commission_rate,commission_volume,shop_click_url,seller_credit_score,"
                                 "item_location,volume&cid=0&sort=commissionVolume_desc&keyword=" +
                                     velmora::service::PercentEncode(keyword) +
                                     "&start_price=0&end_price=999999999&page_no=1&start_credit=5heart"
                                     "&end_credit=5goldencrown",
                                 "0commissionVolume_desc" + keyword + "1999999999" + "5goldencrown" + "0" + "5heart");
    return request;
}

void RunItemSearchRequest(benchmark::State& state, const std::string& keyword, bool replyCache) {
    if (!g_index) return state.SkipWithError("no index");
    ServiceHarness harness(replyCache);
    const velmora::httpd::HttpRequest request = ItemSearchRequest(keyword);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = harness.service->Handle(request);
        if (response.status != 200) return state.SkipWithError(response.body.c_str());
        bytes = response.body.size();
        benchmark::DoNotOptimize(response);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_ItemSearchRequestUncached(benchmark::State& state, std::string keyword) {
    RunItemSearchRequest(state, keyword, false);
}
void BM_ItemSearchRequestCacheHit(benchmark::State& state, std::string keyword) {
    RunItemSearchRequest(state, keyword, true);
}
BENCHMARK_CAPTURE(BM_ItemSearchRequestUncached, keyword_shouji, std::string("手机"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ItemSearchRequestUncached, no_keyword, std::string())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ItemSearchRequestCacheHit, keyword_shouji, std::string("手机"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ItemSearchRequestCacheHit, no_keyword, std::string())->Unit(benchmark::kMicrosecond);

// The XML writing alone, for the page of the 手机 request: warm (every item's pieces already
// kept, as for items that were in an earlier reply) and cold (budget 0: every item's pieces
// made for this reply, as on an item's first appearance). The slots of the lazily kept pieces
// are all that the writer adds at start-up; BM_ItemReplyWriterSetup times them.
void RunReplyWrite(benchmark::State& state, std::size_t pieceBudget) {
    if (!g_index) return state.SkipWithError("no index");
    const velmora::server::ItemReplyWriter writer(*g_index, "http://127.0.0.1:8686/", pieceBudget);
    const ItemQuery query = FormQuery("手机");
    const auto found = g_index->Search(query);
    std::vector<std::string> fields;
    for (std::size_t f = 0; f < velmora::server::kItemFieldCount; ++f) {
        fields.emplace_back(velmora::server::ItemFieldName(static_cast<velmora::server::ItemField>(f)));
    }
    for (auto _ : state) {
        auto body = writer.Write(found, fields, query.words, "mm_10011550_0_0");
        benchmark::DoNotOptimize(body);
    }
    state.counters["kept_bytes_per_item"] =
        found.items.empty() ? 0.0 : static_cast<double>(writer.PieceBytes()) / static_cast<double>(found.items.size());
}
void BM_ItemReplyWriteWarm(benchmark::State& state) { RunReplyWrite(state, std::size_t{64} << 20); }
void BM_ItemReplyWriteCold(benchmark::State& state) { RunReplyWrite(state, 0); }
BENCHMARK(BM_ItemReplyWriteWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ItemReplyWriteCold)->Unit(benchmark::kMicrosecond);

void BM_ItemReplyWriterSetup(benchmark::State& state) {
    if (!g_index) return state.SkipWithError("no index");
    for (auto _ : state) {
        const velmora::server::ItemReplyWriter writer(*g_index, "http://127.0.0.1:8686/", std::size_t{64} << 20);
        std::size_t kept = writer.PieceBytes();
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_ItemReplyWriterSetup)->Unit(benchmark::kMillisecond);

void BM_CategoryListRequest(benchmark::State& state) {
    if (!g_index) return state.SkipWithError("no index");
    ServiceHarness harness;
    velmora::httpd::HttpRequest request;
    request.method = "GET";
    request.path = "/taobao/tb_itemcats.php";
    request.query = SignedTarget("", "fields=cid,name,status,is_parent,sort_order,parent_cid&parent_cid=0", "0");
    for (auto _ : state) {
        auto response = harness.service->Handle(request);
        if (response.status != 200) return state.SkipWithError(response.body.c_str());
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_CategoryListRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
