// Figures for the service client: request building with signing, parsing a full reply into
// rows, and a whole GetItems on loopback next to a bare libcurl GET of the same reply.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "httpd/httpserver.h"
#include "platform/xmldocument.h"
#include "service/taobaoke_items.h"

namespace {

using namespace velmora;

std::string Element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + text + "</" + name + ">";
}

// A reply as the service sends it for a full page: 64 items with realistic texts, one item
// per line, ~40 KB.
std::string RealisticReply() {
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

service::Tbk_Items_Cond ProgramSearch(const std::string& url) {
    service::Tbk_Items_Cond cond;
    cond.cid = "16";
    cond.pid = "mm_10011550_0_0";
    cond.url = url;
    cond.area = "江苏,浙江,上海";
    cond.sort = "commissionVolume_desc";
    cond.keyword = "连衣裙 修身";
    cond.start_price = "0";
    cond.end_price = "999999999";
    cond.page_no = "1";
    cond.start_credit = "5heart";
    cond.end_credit = "5goldencrown";
    return cond;
}

void BM_BuildItemsUrl(benchmark::State& state) {
    const service::Tbk_Items_Cond cond = ProgramSearch("http://127.0.0.1:8686/taobao/tbk_items.php");
    for (auto _ : state) {
        benchmark::DoNotOptimize(service::BuildItemsUrl(cond, {}, 1262304000));
    }
}
BENCHMARK(BM_BuildItemsUrl);

void BM_ParseItemsReply(benchmark::State& state) {
    const std::string body = RealisticReply();
    const service::Tbk_Items_Info names = service::WithDefaultItemNames({});
    platform::XmlDocument xml;
    service::ATbk_Items_Info rows;
    service::ServiceFailure failure;
    for (auto _ : state) {
        if (xml.Parse(body) != platform::XmlError::None ||
            !service::ParseItemsReply(xml.DocumentElement(), names, rows, failure) || rows[63].title.empty()) {
            state.SkipWithError("the reply did not parse");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
    state.counters["reply_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseItemsReply)->Unit(benchmark::kMicrosecond);

// The XML parse alone, to tell the parser's share of the figure above from the row reading.
void BM_XmlParseOnly(benchmark::State& state) {
    const std::string body = RealisticReply();
    platform::XmlDocument xml;
    for (auto _ : state) {
        if (xml.Parse(body) != platform::XmlError::None) {
            state.SkipWithError("the reply did not parse");
            break;
        }
    }
}
BENCHMARK(BM_XmlParseOnly)->Unit(benchmark::kMicrosecond);

// One loopback server for the two network figures, answering every GET with the reply.
class Loopback {
public:
    Loopback() {
        httpd::HttpServerOptions options;
        options.threads = 2;
        const std::string body = RealisticReply();
        m_ok = m_server.Start(options, [body](const httpd::HttpRequest&) {
            httpd::HttpResponse response;
            response.contentType = "text/xml; charset=utf-8";
            response.body = body;
            return response;
        });
    }
    bool ok() const { return m_ok; }
    std::string BaseUrl() const { return m_server.BaseUrl(); }

private:
    httpd::HttpServer m_server;
    bool m_ok = false;
};

void BM_GetItemsLoopback(benchmark::State& state) {
    Loopback server;
    if (!server.ok()) {
        state.SkipWithError("no loopback server");
        return;
    }
    service::TTaobaoke_Items client([] { return 1262304000; });
    const service::Tbk_Items_Cond cond = ProgramSearch(server.BaseUrl() + "taobao/tbk_items.php");
    for (auto _ : state) {
        const service::ATbk_Items_Info* items = nullptr;
        if (!client.GetItems(cond, {}, items)) {
            state.SkipWithError(service::DescribeFailure(client.LastFailure()).c_str());
            break;
        }
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_GetItemsLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The platform GET alone, without parsing.
void BM_HttpClientGetLoopback(benchmark::State& state) {
    Loopback server;
    if (!server.ok()) {
        state.SkipWithError("no loopback server");
        return;
    }
    const std::string url =
        service::BuildItemsUrl(ProgramSearch(server.BaseUrl() + "taobao/tbk_items.php"), {}, 1262304000);
    platform::HttpClient http;
    http.SetReadTimeoutMs(15000);
    for (auto _ : state) {
        const platform::HttpResult result = http.Get(url);
        if (!result.ok()) {
            state.SkipWithError(result.detail.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.body);
    }
}
BENCHMARK(BM_HttpClientGetLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A fresh libcurl handle and connection per request, the same URL and reply, no parsing:
// what every request cost before the clients kept their connection, for comparison.
void BM_BareCurlGetLoopback(benchmark::State& state) {
    Loopback server;
    if (!server.ok()) {
        state.SkipWithError("no loopback server");
        return;
    }
    const std::string url =
        service::BuildItemsUrl(ProgramSearch(server.BaseUrl() + "taobao/tbk_items.php"), {}, 1262304000);
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK || body.empty()) {
            state.SkipWithError("bare GET failed");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_BareCurlGetLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
