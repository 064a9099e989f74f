// Many clients searching at once through the running service must each get exactly the reply
// a lone client gets. Run under ThreadSanitizer (-DVELMORA_TSAN=ON) this also watches the
// shared state the searches touch: the index, the items' prepared reply pieces, the reply
// cache and the statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpclient.h"
#include "runningservice.h"
#include "service/taobaoke_items.h"

namespace velmora::server {
namespace {

constexpr std::int32_t kStamp = 1700000000;

// A mix that reaches every plan: keywords of one, two and three characters, categories,
// areas, prices, credit bounds, the guarantee, every sort and later pages.
std::vector<std::string> MixedSearchUrls(const std::string& base) {
    struct Variant {
        std::string keyword, cid, area, startPrice, endPrice, startCredit, guarantee;
    };
    const std::vector<Variant> variants = {
        {"", "0", "", "", "", "", ""},
        {"手机", "0", "", "", "", "", ""},
        {"机", "", "", "", "", "", ""},
        {"连衣裙", "", "", "", "", "", ""},
        {"女装", "16", "", "", "", "", ""},
        {"", "11", "江苏,浙江,上海", "", "", "", ""},
        {"测试商品", "30", "", "10", "500", "", ""},
        {"", "0", "", "", "", "3heart", "true"},
        {"测试 商品", "", "", "", "", "1diamond", ""},
        {"不存在的词", "", "", "", "", "", ""},
    };
    const char* const sorts[] = {"commissionVolume_desc", "price_asc", "price_desc", "credit_desc",
                                 "commissionNum_desc"};
    std::vector<std::string> urls;
    for (const Variant& v : variants) {
        for (const char* sort : sorts) {
            for (const char* page : {"1", "2"}) {
                service::Tbk_Items_Cond cond;
                cond.pid = "mm_10011550_0_0";
                cond.url = base + "taobao/tbk_items.php";
                cond.keyword = v.keyword;
                cond.cid = v.cid;
                cond.area = v.area;
                cond.start_price = v.startPrice;
                cond.end_price = v.endPrice;
                cond.start_credit = v.startCredit;
                cond.guarantee = v.guarantee;
                cond.sort = sort;
                cond.page_no = page;
                urls.push_back(service::BuildItemsUrl(cond, {}, kStamp));
            }
        }
    }
    return urls;
}

class ConcurrentSearchTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ConcurrentSearchTest, EveryClientGetsTheLoneClientsReply) {
    ServiceOptions options;
    options.replyCacheEntries = GetParam();
    // Small enough that some items' pieces are kept and others made per reply.
    options.itemPieceBytes = 8 * 1024;
    // One public root for both services below, so that their replies can be compared byte
    // for byte.
    options.publicUrl = "http://catalogue.test/";
    testing::RunningService service(options);
    const std::vector<std::string> urls = MixedSearchUrls(service.BaseUrl());

    std::map<std::string, std::string> expected;
    {
        platform::HttpClient lone;
        for (const std::string& url : urls) {
            const auto reply = lone.Get(url);
            ASSERT_TRUE(reply.ok()) << url << "\n" << reply.body;
            ASSERT_NE(reply.body.find("<total_results>"), std::string::npos) << reply.body;
            expected[url] = reply.body;
        }
    }
    // The serial replies came from a fresh service; run them again concurrently on a fresh
    // one too, so the first replies (pieces being prepared, cache being filled) race.
    testing::RunningService fresh(options);
    const std::vector<std::string> freshUrls = MixedSearchUrls(fresh.BaseUrl());

    constexpr int kClients = 8;
    constexpr int kRounds = 2;
    std::atomic<int> answered{0};
    std::atomic<int> differing{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            platform::HttpClient http;
            std::vector<std::size_t> order(freshUrls.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::mt19937 random(static_cast<unsigned>(c));
            for (int round = 0; round < kRounds; ++round) {
                std::shuffle(order.begin(), order.end(), random);
                for (const std::size_t i : order) {
                    const auto reply = http.Get(freshUrls[i]);
                    ++answered;
                    if (!reply.ok() || reply.body != expected.at(urls[i])) ++differing;
                }
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(answered.load(), kClients * kRounds * static_cast<int>(urls.size()));
    EXPECT_EQ(differing.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(ReplyCache, ConcurrentSearchTest, ::testing::Values(std::size_t{0}, std::size_t{4096}),
                         [](const auto& info) { return info.param == 0 ? std::string("Off") : std::string("On"); });

}  // namespace
}  // namespace velmora::server
