// Figures for the item search client: request building with signing, reading a reply into
// rows, and whole GetItems requests next to a bare libcurl GET of the same reply.
//
// The request figures come from BM_GetItemsAgainstCurl, which takes turns within every
// iteration between a keep-alive libcurl GET (one handle, so one connection, as the client
// keeps its own: curl_us), the client's HTTP GET alone (http_us), GetItems (items_us) and the
// steps GetItems took when it read every reply through a whole tree (tree_us), so a load that
// comes and goes on the machine weighs on all of them alike. Its counters are per-request
// medians in µs and the medians of each iteration's ratio to its curl GET (http_x, items_x,
// tree_x); cpu_*_x are the same ratios in CPU time of the whole process.
// Run it with --benchmark_repetitions=5 (or more) for min / median / max over the runs.
//
// Two replies: "service" is the 40-item page of the real service (velmora-service's own
// code, started in-process over a demo catalogue generated into a temporary folder, or over
// VELMORA_BENCH_DB when that names one), "page64" a 64-item page of long texts served by a
// bare HTTP server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../tests/fixtures/tempdir.h"
#include "httpd/httpserver.h"
#include "platform/xmldocument.h"
#include "service/taobaoke_items.h"

#ifdef VELMORA_HAVE_CATALOGUE
#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"
#include "index/catalogueindex.h"
#include "replies/catalogueservice.h"
#include "stats/statsstore.h"
#endif

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kStamp = 1262304000;

std::string Element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + text + "</" + name + ">";
}

// A full page of 64 items with long texts, one item per line, ~40 KB.
std::string Page64Reply() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<taobaoke_items_get_response>\n"
        "  <total_results>18342</total_results>\n  <taobaoke_items>\n";
    for (int i = 0; i < 64; ++i) {
        const std::string n = std::to_string(i);
        xml += "<taobaoke_item>" + Element("nick", "旗舰店" + n) +
               Element("title", "<![CDATA[新款<span class=H>连衣裙</span>" + n + "]]>") +
               Element("price", "1" + n + "8.00") +
               Element("pic_url", "http://img0" + std::to_string(i % 4) + ".taobaocdn.com/i" + n + ".jpg") +
               Element("num_iid", std::to_string(5234567890 + i)) +
               Element("click_url", "http://s.click.taobao.com/t?e=7HZ6" + n) + Element("commission", "12.30") +
               Element("commission_num", std::to_string(3 * i)) + Element("commission_rate", "1500.00") +
               Element("commission_volume", std::to_string(37 * i) + ".90") +
               Element("shop_click_url", "http://s.click.taobao.com/t?e=7HZ5" + n) +
               Element("seller_credit_score", std::to_string(1 + i % 20)) + Element("item_location", "浙江 杭州") +
               Element("volume", std::to_string(11 * i)) + "</taobaoke_item>\n";
    }
    return xml + "  </taobaoke_items>\n</taobaoke_items_get_response>\n";
}

// What the search form sends for a keyword in a category: all areas, the form's price and
// credit bounds, the first page.
service::Tbk_Items_Cond ProgramSearch(const std::string& url) {
    service::Tbk_Items_Cond cond;
    cond.cid = "16";
    cond.pid = "mm_10011550_0_0";
    cond.url = url;
    cond.sort = "commissionVolume_desc";
    cond.keyword = "连衣裙";
    cond.start_price = "0";
    cond.end_price = "999999999";
    cond.page_no = "1";
    cond.start_credit = "1heart";
    cond.end_credit = "5goldencrown";
    return cond;
}

// The servers answer one request at a time here, so one thread serves them all. With a pool,
// each kept connection lands on a thread of its own, and whichever of them the machine
// schedules worst slows one step for a whole run, which showed as runs with one step at two
// to three times its usual time.
httpd::HttpServerOptions OneThread() {
    httpd::HttpServerOptions options;
    options.threads = 1;
    return options;
}

// A loopback server that answers every GET with one fixed body.
class FixedReplyServer final {
public:
    explicit FixedReplyServer(std::string body) {
        m_ok = m_server.Start(OneThread(), [body = std::move(body)](const httpd::HttpRequest&) {
            httpd::HttpResponse response;
            response.contentType = "text/xml; charset=utf-8";
            response.body = body;
            return response;
        });
    }
    bool Ok() const { return m_ok; }
    std::string BaseUrl() const { return m_server.BaseUrl(); }

private:
    httpd::HttpServer m_server;
    bool m_ok = false;
};

#ifdef VELMORA_HAVE_CATALOGUE
// velmora-service's own request handling over a demo catalogue, on a free loopback port, set
// up as its serve command sets it up (default service options, reply cache on), on one
// server thread (see OneThread).
class RealService final {
public:
    RealService() {
        std::string error;
        if (!Start(&error)) {
            std::cerr << "service_bench: no service: " << error << "\n";
        }
    }
    ~RealService() { m_server.Stop(); }
    RealService(const RealService&) = delete;
    RealService& operator=(const RealService&) = delete;

    bool Ok() const { return m_current.load() != nullptr; }
    std::string BaseUrl() const { return m_server.BaseUrl(); }

private:
    bool Start(std::string* error) {
        std::string db;
        if (const char* given = std::getenv("VELMORA_BENCH_DB")) {
            db = given;
        } else {
            db = m_dir.Path("catalogue.db").string();
            server::catalogue::GenerateOptions options;
            options.dbPath = db;
            if (!server::catalogue::GenerateCatalogue(options, {}, error)) return false;
        }
        server::catalogue::Database source;
        if (!source.Open(db, SQLITE_OPEN_READONLY, error)) return false;
        m_index = server::CatalogueIndex::Load(source.Get(), error);
        if (!m_index) return false;
        // The statistics go to a database of their own, so a given catalogue is left as it is.
        if (!m_stats.Open(m_dir.Path("stats.db").string(), error)) return false;
        if (!m_server.Start(
                OneThread(), [this](const httpd::HttpRequest& request) { return Handle(request); }, error)) {
            return false;
        }
        server::ServiceOptions options;
        options.publicUrl = m_server.BaseUrl();
        m_service = std::make_unique<server::CatalogueService>(*m_index, m_stats, options);
        m_current.store(m_service.get(), std::memory_order_release);
        return true;
    }

    httpd::HttpResponse Handle(const httpd::HttpRequest& request) const {
        const server::CatalogueService* service = m_current.load(std::memory_order_acquire);
        if (service == nullptr) {
            httpd::HttpResponse busy;
            busy.status = 503;
            return busy;
        }
        return service->Handle(request);
    }

    velmora::testing::TempDir m_dir;
    std::unique_ptr<server::CatalogueIndex> m_index;
    server::StatsStore m_stats;
    std::unique_ptr<server::CatalogueService> m_service;
    std::atomic<const server::CatalogueService*> m_current{nullptr};
    httpd::HttpServer m_server;  // last: stopped before what its handler uses is destroyed
};
#endif

// The steps GetItems took before it read replies straight from their bytes: the URL built,
// the GET, the whole reply parsed into a tree, the rows read from the tree. Kept here so that
// every run shows the earlier figure beside the current one.
class TreeItemsClient final {
public:
    TreeItemsClient() { m_http.SetReadTimeoutMs(service::CatalogueClient::kReadTimeoutMs); }

    const service::ATbk_Items_Info* GetItems(const service::Tbk_Items_Cond& cond) {
        m_xml.Clear();
        const platform::HttpResult reply = m_http.Get(service::BuildItemsUrl(cond, {}, kStamp));
        if (!reply.ok() || m_xml.Parse(reply.body) != platform::XmlError::None) {
            return nullptr;
        }
        const platform::XmlNode root = m_xml.DocumentElement();
        service::ServiceFailure failure;
        if (root.FirstChildElement("total_results").IsNull() ||
            !service::ParseItemsReply(root, m_names, m_rows, failure)) {
            return nullptr;
        }
        return &m_rows;
    }

private:
    platform::HttpClient m_http;
    platform::XmlDocument m_xml;
    const service::Tbk_Items_Info m_names = service::WithDefaultItemNames({});
    service::ATbk_Items_Info m_rows;
};

// The two reply sources, started once for the whole run.
enum class Source { Service, Page64 };

std::string SourceBaseUrl(Source source) {
    if (source == Source::Page64) {
        static FixedReplyServer page64(Page64Reply());
        return page64.Ok() ? page64.BaseUrl() : std::string();
    }
#ifdef VELMORA_HAVE_CATALOGUE
    static RealService service;
    return service.Ok() ? service.BaseUrl() : std::string();
#else
    return {};
#endif
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A bare libcurl GET that keeps its connection between requests, as the client does: one
// easy handle for all of them, nothing but the URL and the body collector set.
class KeepAliveCurl final {
public:
    KeepAliveCurl() : m_curl(curl_easy_init()) {
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
    }
    ~KeepAliveCurl() { curl_easy_cleanup(m_curl); }
    KeepAliveCurl(const KeepAliveCurl&) = delete;
    KeepAliveCurl& operator=(const KeepAliveCurl&) = delete;

    // The body, or null when the GET failed; valid until the next Get. The buffer is kept
    // between GETs, so this is the least a GET of the reply can cost.
    const std::string* Get(const std::string& url) {
        m_body.clear();
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        long status = 0;
        long connects = 0;
        if (curl_easy_perform(m_curl) != CURLE_OK ||
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200 ||
            curl_easy_getinfo(m_curl, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK) {
            return nullptr;
        }
        m_connects += connects;
        return &m_body;
    }

    // How many connections the GETs so far have opened: one when each reused the first.
    long Connects() const { return m_connects; }

private:
    CURL* m_curl;
    std::string m_body;
    long m_connects = 0;
};

// The reply GetItems gets for the program's search, fetched once.
std::string ReplyBody(Source source) {
    const std::string base = SourceBaseUrl(source);
    if (base.empty()) {
        return {};
    }
    KeepAliveCurl curl;
    const std::string* body =
        curl.Get(service::BuildItemsUrl(ProgramSearch(base + "taobao/tbk_items.php"), {}, kStamp));
    return body != nullptr ? *body : std::string();
}

int FilledRows(const service::ATbk_Items_Info& rows) {
    int filled = 0;
    while (filled < static_cast<int>(rows.size()) && !rows[static_cast<std::size_t>(filled)].title.empty()) {
        ++filled;
    }
    return filled;
}

double ProcessCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void AddMinMax(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void BM_BuildItemsUrl(benchmark::State& state) {
    const service::Tbk_Items_Cond cond = ProgramSearch("http://127.0.0.1:8686/taobao/tbk_items.php");
    for (auto _ : state) {
        benchmark::DoNotOptimize(service::BuildItemsUrl(cond, {}, kStamp));
    }
}
BENCHMARK(BM_BuildItemsUrl);

// Reading a reply that is already in memory into rows, as GetItems does after its GET.
void BM_ReadItemsReply(benchmark::State& state, Source source) {
    const std::string body = ReplyBody(source);
    const service::Tbk_Items_Info names = service::WithDefaultItemNames({});
    platform::XmlDocument xml;
    service::ATbk_Items_Info rows;
    for (auto _ : state) {
        service::ServiceFailure failure;
        if (!service::ReadItemsReply(body, names, rows, xml, failure)) {
            state.SkipWithError("the reply did not read");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
    state.counters["reply_bytes"] = static_cast<double>(body.size());
    state.counters["rows"] = FilledRows(rows);
}
BENCHMARK_CAPTURE(BM_ReadItemsReply, service, Source::Service)->Unit(benchmark::kMicrosecond)->Apply(AddMinMax);
BENCHMARK_CAPTURE(BM_ReadItemsReply, page64, Source::Page64)->Unit(benchmark::kMicrosecond)->Apply(AddMinMax);

// The same through a whole tree, as every reply was read before.
void BM_ReadItemsReplyTree(benchmark::State& state, Source source) {
    const std::string body = ReplyBody(source);
    const service::Tbk_Items_Info names = service::WithDefaultItemNames({});
    platform::XmlDocument xml;
    service::ATbk_Items_Info rows;
    for (auto _ : state) {
        service::ServiceFailure failure;
        if (xml.Parse(body) != platform::XmlError::None ||
            xml.DocumentElement().FirstChildElement("total_results").IsNull() ||
            !service::ParseItemsReply(xml.DocumentElement(), names, rows, failure)) {
            state.SkipWithError("the reply did not read");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
    state.counters["rows"] = FilledRows(rows);
}
BENCHMARK_CAPTURE(BM_ReadItemsReplyTree, service, Source::Service)->Unit(benchmark::kMicrosecond)->Apply(AddMinMax);
BENCHMARK_CAPTURE(BM_ReadItemsReplyTree, page64, Source::Page64)->Unit(benchmark::kMicrosecond)->Apply(AddMinMax);

// The XML parse alone, to tell the parser's share of the figure above from the row reading.
void BM_XmlParseOnly(benchmark::State& state, Source source) {
    const std::string body = ReplyBody(source);
    platform::XmlDocument xml;
    for (auto _ : state) {
        if (xml.Parse(body) != platform::XmlError::None) {
            state.SkipWithError("the reply did not parse");
            break;
        }
    }
}
BENCHMARK_CAPTURE(BM_XmlParseOnly, service, Source::Service)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_XmlParseOnly, page64, Source::Page64)->Unit(benchmark::kMicrosecond);

// Whole requests against the same reply, taking turns within each iteration (see the top).
void BM_GetItemsAgainstCurl(benchmark::State& state, Source source) {
    const std::string base = SourceBaseUrl(source);
    if (base.empty()) {
        state.SkipWithError("no reply source");
        return;
    }
    const service::Tbk_Items_Cond cond = ProgramSearch(base + "taobao/tbk_items.php");
    const std::string url = service::BuildItemsUrl(cond, {}, kStamp);

    KeepAliveCurl curl;
    platform::HttpClient http;
    http.SetReadTimeoutMs(service::CatalogueClient::kReadTimeoutMs);
    service::TTaobaoke_Items client([] { return kStamp; });
    TreeItemsClient tree;

    enum Step { kCurl, kHttp, kItems, kTree, kSteps };
    std::array<std::vector<double>, kSteps> micros;
    std::array<std::vector<double>, kSteps> cpuMicros;
    std::size_t replyBytes = 0;
    int rows = 0;
    const auto run = [&](int step) -> bool {
        const double cpuStart = ProcessCpuMicros();
        const Clock::time_point start = Clock::now();
        bool ok = false;
        switch (step) {
            case kCurl: {
                const std::string* body = curl.Get(url);
                ok = body != nullptr;
                replyBytes = ok ? body->size() : 0;
                break;
            }
            case kHttp:
                ok = http.Get(url).ok();
                break;
            case kItems: {
                const service::ATbk_Items_Info* items = nullptr;
                ok = client.GetItems(cond, {}, items);
                rows = ok ? FilledRows(*items) : 0;
                break;
            }
            case kTree: {
                const service::ATbk_Items_Info* items = tree.GetItems(cond);
                ok = items != nullptr && FilledRows(*items) == rows;
                break;
            }
        }
        micros[static_cast<std::size_t>(step)].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        cpuMicros[static_cast<std::size_t>(step)].push_back(ProcessCpuMicros() - cpuStart);
        return ok;
    };
    // Every connection is open before the clock starts.
    for (int step = 0; step < kSteps; ++step) {
        if (!run(step)) {
            state.SkipWithError("a request failed before the run");
            return;
        }
    }
    for (auto& m : micros) {
        m.clear();
    }
    for (auto& m : cpuMicros) {
        m.clear();
    }
    int first = 0;
    for (auto _ : state) {
        // A different step goes first each time, so none always runs on the caches the
        // others left.
        for (int k = 0; k < kSteps; ++k) {
            const int step = (first + k) % kSteps;
            if (!run(step)) {
                const std::string why = "request step " + std::to_string(step) +
                                        " failed: " + service::DescribeFailure(client.LastFailure());
                state.SkipWithError(why.c_str());
                return;
            }
        }
        first = (first + 1) % kSteps;
    }
    // Each ratio is the median of the iterations' own ratios: a step and the curl GET of the
    // same iteration ran within a millisecond of each other, under the same load.
    const auto ratio = [](const std::vector<double>& step, const std::vector<double>& curl) {
        std::vector<double> ratios(step.size());
        for (std::size_t i = 0; i < step.size(); ++i) {
            ratios[i] = step[i] / curl[i];
        }
        return Median(std::move(ratios));
    };
    state.counters["curl_us"] = Median(micros[kCurl]);
    state.counters["http_us"] = Median(micros[kHttp]);
    state.counters["items_us"] = Median(micros[kItems]);
    state.counters["tree_us"] = Median(micros[kTree]);
    state.counters["http_x"] = ratio(micros[kHttp], micros[kCurl]);
    state.counters["items_x"] = ratio(micros[kItems], micros[kCurl]);
    state.counters["tree_x"] = ratio(micros[kTree], micros[kCurl]);
    // The same in CPU time of the whole process (the client, the server's threads and the
    // kernel's work for both), which a busy machine disturbs less than elapsed time.
    state.counters["cpu_items_x"] = ratio(cpuMicros[kItems], cpuMicros[kCurl]);
    state.counters["cpu_tree_x"] = ratio(cpuMicros[kTree], cpuMicros[kCurl]);
    state.counters["reply_bytes"] = static_cast<double>(replyBytes);
    state.counters["rows"] = rows;
    // 1 when the curl GETs kept their connection, as the client's do.
    state.counters["curl_connects"] = static_cast<double>(curl.Connects());
}
BENCHMARK_CAPTURE(BM_GetItemsAgainstCurl, service, Source::Service)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Apply(AddMinMax);
BENCHMARK_CAPTURE(BM_GetItemsAgainstCurl, page64, Source::Page64)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Apply(AddMinMax);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
