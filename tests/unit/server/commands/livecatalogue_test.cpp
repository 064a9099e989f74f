// Catalogue refresh while serving: a swap never mixes two catalogues in one reply, the
// refresher loads a new catalogue only when the store's version moves, and a request that
// holds the old catalogue keeps it whole.
#include "commands/livecatalogue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"
#include "fixturecatalogue.h"
#include "service/taobaoke_items.h"
#include "stats/statsstore.h"

namespace velmora::server {
namespace {

// A fixed stamp keeps every built URL, and so each expected body, the same across catalogues and
// runs.
constexpr std::int32_t kStamp = 1700000000;
// RequestFor strips this prefix from built URLs, and it is also the served catalogue's publicUrl.
constexpr const char* kBase = "http://127.0.0.1:9/";

httpd::HttpRequest RequestFor(const std::string& url) {
    httpd::HttpRequest request;
    request.method = "GET";
    request.target = url.substr(std::string(kBase).size() - 1);
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    // With no '?', the whole target is the path and the query is empty.
    request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    request.remoteAddress = "127.0.0.1";
    return request;
}

// 4 keywords × 3 sorts give 12 requests, one with an empty keyword. The order is fixed, so index i
// names the same request in every test and in `expected`.
std::vector<httpd::HttpRequest> SearchRequests() {
    std::vector<httpd::HttpRequest> requests;
    for (const char* keyword : {"", "手机", "测试商品", "连衣裙"}) {
        for (const char* sort : {"commissionVolume_desc", "price_asc", "credit_desc"}) {
            service::Tbk_Items_Cond cond;
            cond.pid = "mm_10011550_0_0";
            cond.url = std::string(kBase) + "taobao/tbk_items.php";
            cond.keyword = keyword;
            cond.sort = sort;
            requests.push_back(RequestFor(service::BuildItemsUrl(cond, {}, kStamp)));
        }
    }
    return requests;
}

// Empty when the header is missing; the readers below count that as a mixed reply.
std::string VersionOf(const httpd::HttpResponse& response) {
    for (const auto& [name, value] : response.headers) {
        if (name == kCatalogueVersionHeader) return value;
    }
    return {};
}

std::vector<testing::FixtureItem> AllFixtureItems() {
    std::vector<testing::FixtureItem> items = testing::FixtureItems();
    for (const testing::FixtureItem& item : testing::FillerItems()) items.push_back(item);
    return items;
}

// The fixture with every price raised and the phones gone: every search above answers
// differently from the fixture's.
std::vector<testing::FixtureItem> OtherItems() {
    std::vector<testing::FixtureItem> items;
    for (testing::FixtureItem item : AllFixtureItems()) {
        if (item.cid == 1101 || item.cid == 110101) continue;
        item.priceCents += 1000;
        // Subtracting from 1000000 reverses the commission order, and the price shift moves every
        // price. So both the commission and price sorts answer differently, as does a search for
        // the removed items.
        item.commissionVolumeCents = 1000000 - item.commissionVolumeCents;
        items.push_back(std::move(item));
    }
    return items;
}

class LiveCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // One in-memory stats store is shared by every catalogue this fixture serves.
        ASSERT_TRUE(m_stats.Open(":memory:", &error)) << error;
        m_options.publicUrl = kBase;
        m_options.releasesDir = m_dir.Path() / "releases";
    }

    // Each version gets its own database file, so two catalogues built in one test never share
    // storage.
    std::shared_ptr<const ServedCatalogue> Served(const std::string& version,
                                                  const std::vector<testing::FixtureItem>& items) {
        const auto path = m_dir.Path() / ("catalogue-" + version + ".db");
        testing::WriteCatalogueDatabase(path, items);
        return std::make_shared<const ServedCatalogue>(version, testing::LoadFixtureIndex(path), m_stats, m_options);
    }

    testing::TempDir m_dir;
    StatsStore m_stats;
    ServiceOptions m_options;
};

TEST_F(LiveCatalogueTest, EveryReplyDuringSwapsComesWholeFromTheCatalogueItNames) {
    const auto first = Served("1", AllFixtureItems());
    const auto second = Served("2", OtherItems());
    const std::vector<httpd::HttpRequest> requests = SearchRequests();

    // What each catalogue answers alone, one request at a time.
    std::map<std::string, std::vector<std::string>> expected;
    for (const auto& served : {first, second}) {
        // Each body is produced with no swaps under way, so it is the reference answer for that
        // catalogue and request index.
        for (const auto& request : requests) expected[served->Version()].push_back(served->Handle(request).body);
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // A reply taken from the wrong catalogue could only be told apart if every request answers
        // differently in the two.
        ASSERT_NE(expected["1"][i], expected["2"][i]) << requests[i].target;
    }

    LiveCatalogue live;
    live.Serve(first);
    constexpr int kReaders = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> sawBoth{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            bool saw[2] = {false, false};
            // Each reader starts at its own index r, so the readers spread over the requests
            // instead of all asking the same one.
            for (std::size_t n = r; !stop.load(); ++n) {
                const std::size_t i = n % requests.size();
                const httpd::HttpResponse response = live.Handle(requests[i]);
                const std::string version = VersionOf(response);
                if (version != "1" && version != "2") {
                    ++mixed;
                    continue;
                }
                // The body must equal what the catalogue named in its own header answers alone. A
                // header from one catalogue with a body from the other fails here.
                if (response.body != expected[version][i]) ++mixed;
                const int which = version == "1" ? 0 : 1;
                // The assignment inside the condition marks this version as seen. sawBoth rises
                // once per reader, at the moment that reader first sees its second version.
                if (!saw[which] && (saw[which] = true) && saw[1 - which]) ++sawBoth;
            }
        });
    }
    // Swap back and forth until every reader has answered from both catalogues; the replies
    // each catalogue keeps for reuse are warm by then, so a reply kept by the other one
    // would show.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Runs at least 2000 swaps, and until every reader has seen both versions. It gives up after
    // 60 seconds, so a stalled reader fails the sawBoth check instead of hanging the test.
    for (int swaps = 0; (sawBoth.load() < kReaders || swaps < 2000) && std::chrono::steady_clock::now() < deadline;
         ++swaps) {
        live.Serve(swaps % 2 == 0 ? second : first);
        std::this_thread::yield();
    }
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(sawBoth.load(), kReaders);
    EXPECT_EQ(mixed.load(), 0);
}

TEST_F(LiveCatalogueTest, ARequestHoldingTheOldCatalogueKeepsItAfterTheSwap) {
    LiveCatalogue live;
    // Before anything is served, Handle answers 503.
    EXPECT_EQ(live.Handle(SearchRequests()[0]).status, 503);
    live.Serve(Served("1", AllFixtureItems()));
    // Current() hands out shared ownership, so `held` keeps catalogue 1 alive and unchanged after
    // Serve replaces it.
    const std::shared_ptr<const ServedCatalogue> held = live.Current();
    const std::string before = held->Handle(SearchRequests()[1]).body;
    live.Serve(Served("2", OtherItems()));
    EXPECT_EQ(held->Handle(SearchRequests()[1]).body, before);
    EXPECT_EQ(VersionOf(live.Handle(SearchRequests()[1])), "2");
    EXPECT_NE(live.Handle(SearchRequests()[1]).body, before);
}

// A new item in its own category, as an import adds one, with the version raised or not.
void AddItem(const std::filesystem::path& db, std::int64_t numIid, const std::string& title, bool bump) {
    // The row and, when bump is set, the raised version are written in one transaction, so both
    // become visible together at Commit.
    catalogue::Database handle;
    std::string error;
    ASSERT_TRUE(handle.Open(db.string(), SQLITE_OPEN_READWRITE, &error)) << error;
    catalogue::Transaction transaction;
    ASSERT_TRUE(transaction.Begin(handle.Get()));
    catalogue::Statement insert;
    ASSERT_TRUE(insert.Prepare(
        handle.Get(), "INSERT INTO items(num_iid, title, nick, price_cents, cid) VALUES(?, ?, 'shop', 100, 30)",
        &error))
        << error;
    insert.BindInt(1, numIid);
    insert.BindText(2, title);
    ASSERT_EQ(insert.Step(), SQLITE_DONE);
    if (bump) {
        ASSERT_TRUE(catalogue::BumpCatalogueVersion(handle.Get(), &error)) << error;
    }
    ASSERT_TRUE(transaction.Commit());
}

std::string TotalFor(const LiveCatalogue& live, const std::string& keyword) {
    service::Tbk_Items_Cond cond;
    cond.pid = "mm_10011550_0_0";
    cond.url = std::string(kBase) + "taobao/tbk_items.php";
    cond.keyword = keyword;
    const std::string body = live.Handle(RequestFor(service::BuildItemsUrl(cond, {}, kStamp))).body;
    const auto at = body.find("<total_results>");
    // 15 is the length of "<total_results>"; the count runs from there to the next '<'. When the
    // tag is absent, the whole body is returned so an error reply shows in the failure message.
    return at == std::string::npos ? body : body.substr(at + 15, body.find('<', at + 15) - at - 15);
}

class RefresherTest : public LiveCatalogueTest {
protected:
    void SetUp() override {
        LiveCatalogueTest::SetUp();
        m_db = m_dir.Path() / "store.db";
        testing::WriteFixtureDatabase(m_db);
    }

    // Builds each loaded catalogue the way Served does, with the fixture's stats store and
    // options.
    CatalogueRefresher::MakeServed Maker() {
        return [this](LoadedCatalogue loaded) {
            return std::make_shared<const ServedCatalogue>(loaded.version, std::move(loaded.index), m_stats, m_options);
        };
    }

    std::filesystem::path m_db;
    std::vector<std::string> m_log;
};

TEST_F(RefresherTest, LoadsANewCatalogueWhenTheStoresVersionMoves) {
    SqliteCatalogueSource source(m_db.string());
    LiveCatalogue live;
    CatalogueRefresher refresher(live, source, Maker(), [this](const std::string& line) { m_log.push_back(line); });
    // The first refresh loads version "0". The second returns false and keeps the very same shared
    // pointer, because the version has not moved.
    ASSERT_TRUE(refresher.RefreshOnce());
    const auto first = live.Current();
    EXPECT_EQ(first->Version(), "0");
    EXPECT_FALSE(refresher.RefreshOnce());
    EXPECT_EQ(live.Current(), first);
    // The fixture holds no item with this keyword.
    EXPECT_EQ(TotalFor(live, "望远镜"), "0");

    // Rows without a new version are not a new catalogue yet: an import raises the version
    // in the transaction that adds its rows.
    AddItem(m_db, 990001, "单筒望远镜", false);
    EXPECT_FALSE(refresher.RefreshOnce());
    AddItem(m_db, 990002, "双筒望远镜", true);
    ASSERT_TRUE(refresher.RefreshOnce());
    EXPECT_EQ(live.Current()->Version(), "1");
    // The row added without a bump is in the catalogue loaded for version 1 as well, so the total
    // is 2.
    EXPECT_EQ(TotalFor(live, "望远镜"), "2");
    // Two lines after two loads and two refreshes that found nothing new; the last one names
    // version 1.
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_NE(m_log.back().find("catalogue version 1"), std::string::npos) << m_log.back();
}

TEST_F(RefresherTest, ItsThreadNoticesANewVersionWithoutBeingAsked) {
    SqliteCatalogueSource source(m_db.string());
    LiveCatalogue live;
    CatalogueRefresher refresher(live, source, Maker(), [](const std::string&) {});
    ASSERT_TRUE(refresher.RefreshOnce());
    // The refresher now polls every 20 ms on its own thread. The loop below waits up to 30 seconds
    // for version 1 and stops the refresher before checking.
    refresher.Start(std::chrono::milliseconds(20));
    AddItem(m_db, 990002, "双筒望远镜", true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (live.Current()->Version() != "1" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    refresher.Stop();
    EXPECT_EQ(live.Current()->Version(), "1");
    // Only the one row added here carries the keyword, so the total is 1.
    EXPECT_EQ(TotalFor(live, "望远镜"), "1");
}

// A store whose loads fail, counting them.
class FailingSource final : public CatalogueSource {
public:
    std::optional<std::string> Version() override { return version; }
    LoadedCatalogue Load(std::stop_token) override {
        ++loads;
        LoadedCatalogue loaded;
        loaded.version = version;
        loaded.error = "broken";
        return loaded;
    }
    std::string Describe() const override { return "failing"; }

    std::string version = "5";
    int loads = 0;
};

TEST_F(RefresherTest, AVersionThatFailedToLoadIsNotLoadedAgainUntilTheVersionMoves) {
    FailingSource source;
    LiveCatalogue live;
    CatalogueRefresher refresher(live, source, Maker(), [this](const std::string& line) { m_log.push_back(line); });
    // Only the first call loads. The failed version is remembered, so the second call does not
    // retry version 5.
    EXPECT_FALSE(refresher.RefreshOnce());
    EXPECT_FALSE(refresher.RefreshOnce());
    EXPECT_EQ(source.loads, 1);
    source.version = "6";
    // A moved version is loaded again, and its failure is logged with the error from Load.
    EXPECT_FALSE(refresher.RefreshOnce());
    EXPECT_EQ(source.loads, 2);
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("cannot load catalogue version 6: broken"), std::string::npos) << m_log.back();
}

// A store whose load lasts until it is called off, as the build of a large catalogue lasts.
class EndlessSource final : public CatalogueSource {
public:
    std::optional<std::string> Version() override { return "2"; }
    LoadedCatalogue Load(std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        m_loading = true;
        m_changed.notify_all();
        // Bounded, so that a load nobody calls off fails the test instead of hanging it.
        m_changed.wait_for(lock, stop, std::chrono::seconds(120), [] { return false; });
        LoadedCatalogue loaded;
        loaded.error = "called off";
        return loaded;
    }
    std::string Describe() const override { return "endless"; }

    bool WaitUntilLoading() {
        std::unique_lock lock(m_mutex);
        // False when no Load began within 60 seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_loading; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_loading = false;
};

TEST_F(RefresherTest, AStopCallsOffALoadUnderWayWhileTheServedCatalogueAnswers) {
    EndlessSource source;
    LiveCatalogue live;
    live.Serve(Served("1", AllFixtureItems()));
    CatalogueRefresher refresher(live, source, Maker(), [this](const std::string& line) { m_log.push_back(line); });
    refresher.Start(std::chrono::milliseconds(10));
    // The refresher's thread is now inside Load, yet the served catalogue still answers the
    // search.
    ASSERT_TRUE(source.WaitUntilLoading());
    EXPECT_EQ(TotalFor(live, "望远镜"), "0");
    EXPECT_EQ(live.Current()->Version(), "1");

    // Stop runs on another thread, so a hang shows as a 30-second timeout instead of a stuck test.
    auto stopping = std::async(std::launch::async, [&refresher] { refresher.Stop(); });
    EXPECT_EQ(stopping.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    stopping.get();
    EXPECT_EQ(live.Current()->Version(), "1");
    // Called off, not failed: nothing says the version could not be loaded.
    EXPECT_TRUE(m_log.empty()) << m_log.front();
}

// The first load at start-up runs before the refresher exists; SIGTERM meanwhile calls it off.
// In a child process, so that the signal it sends itself, blocked there, reaches no thread of
// the test program.
TEST(FirstLoad, AStopSignalCallsOffTheLoadUnderWay) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGHUP);
        // Blocked before the stopper thread starts, so that thread inherits the mask. The signals
        // then stay pending for LoadFirstCatalogue, which is given the same set, instead of ending
        // the child.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        EndlessSource source;
        std::thread stopper([&source] {
            // Signals are sent only once Load is under way, so the call-off happens during the
            // load.
            if (source.WaitUntilLoading()) {
                ::kill(::getpid(), SIGHUP);  // asks for nothing more than the load under way
                ::kill(::getpid(), SIGTERM);
            }
        });
        // nullopt means the load was called off. The exit status below turns that into 0 for the
        // parent.
        const std::optional<LoadedCatalogue> loaded = LoadFirstCatalogue(source, signals);
        stopper.join();
        ::_exit(loaded ? 1 : 0);
    }
    int status = 0;
    // The parent passes only if the child exited normally with status 0.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first load was not called off";
}

// A global, so the hook lambda can reach it without capturing anything.
std::stop_source g_stopAtOrder;

TEST_F(RefresherTest, ABuildOfTheIndexIsCalledOffBetweenItsSteps) {
    SqliteCatalogueSource source(m_db.string());
    // Asks for a stop when the index build reports its "order" step, so the load is called off
    // partway through.
    CatalogueIndex::SetLoadStepHook([](std::string_view step) {
        if (step == "order") g_stopAtOrder.request_stop();
    });
    const LoadedCatalogue loaded = source.Load(g_stopAtOrder.get_token());
    // The hook is set on the class, so it is cleared before the next load and before any other
    // test.
    CatalogueIndex::SetLoadStepHook(nullptr);
    EXPECT_FALSE(loaded.index);
    // A called-off build yields no index and the dedicated called-off error, not a general
    // failure.
    EXPECT_EQ(loaded.error, CatalogueIndex::kLoadCalledOff);
    // Without a stop the same catalogue loads.
    EXPECT_TRUE(source.Load({}).index);
}

}  // namespace
}  // namespace velmora::server
