// The PostgreSQL store against a server the test starts itself: its schema's versions, the
// same replies as the SQLite store for the same catalogue and requests, statistics batches
// counted once, and generate and import writing into it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>

#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"
#include "commands/livecatalogue.h"
#include "commands/program.h"
#include "fixturecatalogue.h"
#include "platform/ed25519.h"
#include "replies/catalogueservice.h"
#include "replies/clickredirect.h"
#include "service/taobao_itemcats.h"
#include "service/taobaoke_items.h"
#include "stats/statsstore.h"
#include "store/pgcatalogue.h"
#include "store/pgschema.h"
#include "store/pgstatsstore.h"
#include "testpostgres.h"
#include "update/packagesignature.h"
#include "zipfixtures.h"

namespace velmora::server {
namespace {

constexpr std::int32_t kStamp = 1700000000;
constexpr const char* kBase = "http://127.0.0.1:9/";

// One server for the whole program: starting one takes seconds.
testing::TestPostgres* Server() {
    static testing::TestPostgres server;
    return &server;
}

class PgStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::TestPostgres::FindBinaries()) {
            GTEST_SKIP() << "PostgreSQL is not installed: the store's tests need initdb and pg_ctl under "
                            "/usr/lib/postgresql/*/bin (scripts/install-deps installs them)";
        }
        ASSERT_TRUE(Server()->Running()) << Server()->Failure();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string database;
        for (char c : name) database += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m_address = Server()->CreateDatabase(database.substr(0, 60));
        ASSERT_FALSE(m_address.empty());
        std::string error;
        ASSERT_TRUE(m_store.Open(m_address, &error)) << error;
    }

    std::string Value(const char* sql) {
        const PgResult result = m_store.Exec(sql);
        EXPECT_TRUE(result.Ok()) << result.Error();
        return result.Ok() && result.Rows() > 0 ? std::string(result.Text(0, 0)) : std::string();
    }

    testing::TempDir m_dir;
    std::string m_address;
    PgConnection m_store;
};

TEST_F(PgStoreTest, MigratesOnceAndRefusesASchemaNewerThanItKnows) {
    std::string error;
    ASSERT_TRUE(MigratePostgresStore(m_store, &error)) << error;
    EXPECT_EQ(Value("SELECT value FROM meta WHERE key = 'schema_version'"),
              std::to_string(KnownPostgresSchemaVersion()));
    EXPECT_EQ(Value("SELECT value FROM meta WHERE key = 'catalogue_version'"), "0");
    const std::string storeId = Value("SELECT value FROM meta WHERE key = 'store_id'");
    // A second run (another instance starting) changes nothing.
    ASSERT_TRUE(MigratePostgresStore(m_store, &error)) << error;
    EXPECT_EQ(Value("SELECT value FROM meta WHERE key = 'store_id'"), storeId);

    const std::string newer = std::to_string(KnownPostgresSchemaVersion() + 1);
    ASSERT_TRUE(m_store.Run("UPDATE meta SET value = $1 WHERE key = 'schema_version'", {newer}, &error)) << error;
    EXPECT_FALSE(MigratePostgresStore(m_store, &error));
    EXPECT_NE(error.find("schema version " + newer + " is newer than this program knows"), std::string::npos) << error;
}

// Version 1 as the store made it before the tables were described once for both stores, kept
// here word for word: stores made by it and by the description must hold the same tables.
constexpr const char* kFormerMigration1 = R"sql(
CREATE TABLE categories(
  cid BIGINT PRIMARY KEY,
  parent_cid BIGINT NOT NULL DEFAULT 0,
  name TEXT NOT NULL,
  is_parent INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'normal',
  sort_order BIGINT NOT NULL DEFAULT 0);
CREATE INDEX categories_by_parent ON categories(parent_cid, sort_order, cid);
CREATE TABLE items(
  num_iid BIGINT PRIMARY KEY,
  title TEXT NOT NULL,
  nick TEXT NOT NULL,
  price_cents BIGINT NOT NULL,
  picture TEXT NOT NULL DEFAULT '',
  detail_url TEXT NOT NULL DEFAULT '',
  cid BIGINT NOT NULL,
  province TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  seller_credit_score BIGINT,
  guarantee INTEGER NOT NULL DEFAULT 0,
  volume BIGINT NOT NULL DEFAULT 0,
  commission_rate BIGINT NOT NULL DEFAULT 0,
  commission_num BIGINT NOT NULL DEFAULT 0,
  commission_volume_cents BIGINT NOT NULL DEFAULT 0,
  shop_title TEXT NOT NULL DEFAULT '',
  source_click_url TEXT NOT NULL DEFAULT '');
CREATE TABLE releases(
  id BIGSERIAL PRIMARY KEY,
  version TEXT NOT NULL,
  package_name TEXT NOT NULL,
  file_name TEXT NOT NULL,
  published_at BIGINT NOT NULL DEFAULT 0);
CREATE TABLE clicks(
  id BIGSERIAL PRIMARY KEY,
  pid TEXT NOT NULL,
  num_iid BIGINT,
  shop TEXT,
  at BIGINT NOT NULL);
CREATE INDEX clicks_by_pid ON clicks(pid);
CREATE TABLE page_loads(
  id BIGSERIAL PRIMARY KEY,
  pid TEXT NOT NULL DEFAULT '',
  at BIGINT NOT NULL);
CREATE TABLE publisher_counts(
  pid TEXT PRIMARY KEY,
  loads BIGINT NOT NULL DEFAULT 0,
  item_clicks BIGINT NOT NULL DEFAULT 0,
  shop_clicks BIGINT NOT NULL DEFAULT 0);
CREATE TABLE stats_batches(
  instance TEXT NOT NULL,
  sequence BIGINT NOT NULL,
  events INTEGER NOT NULL,
  PRIMARY KEY(instance, sequence));
INSERT INTO meta(key, value) VALUES('catalogue_version', '0'), ('store_id', gen_random_uuid()::text);
)sql";

// A store's tables as PostgreSQL describes them: columns with their types, nullability and
// defaults, indexes and constraints, and the keys of meta.
std::string Tables(PgConnection& store) {
    std::string text;
    for (const char* sql : {
             "SELECT string_agg(table_name || '.' || column_name || ' ' || ordinal_position || ' ' || data_type || ' ' "
             "|| is_nullable || ' ' || coalesce(column_default, '-'), E'\\n' ORDER BY table_name, ordinal_position) "
             "FROM information_schema.columns WHERE table_schema = 'public'",
             "SELECT string_agg(indexdef, E'\\n' ORDER BY indexname) FROM pg_indexes WHERE schemaname = 'public'",
             "SELECT string_agg(conrelid::regclass || ' ' || conname || ' ' || pg_get_constraintdef(oid), E'\\n' "
             "ORDER BY conrelid::regclass::text, conname) FROM pg_constraint WHERE connamespace = "
             "'public'::regnamespace",
             "SELECT string_agg(key, ' ' ORDER BY key) FROM meta",
         }) {
        const PgResult result = store.Exec(sql);
        EXPECT_TRUE(result.Ok()) << result.Error();
        text.append(result.Ok() && result.Rows() > 0 ? result.Text(0, 0) : "").append("\n\n");
    }
    return text;
}

TEST_F(PgStoreTest, MakesTheTablesTheFormerMigrationMade) {
    PgConnection former;
    std::string error;
    ASSERT_TRUE(former.Open(Server()->CreateDatabase("formermigration"), &error)) << error;
    ASSERT_TRUE(former.Run("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)", {}, &error))
        << error;
    ASSERT_TRUE(former.Run(kFormerMigration1, {}, &error)) << error;
    ASSERT_TRUE(former.Run("INSERT INTO meta(key, value) VALUES('schema_version', '1')", {}, &error)) << error;
    ASSERT_TRUE(MigratePostgresStore(m_store, &error)) << error;
    // A store the former program made is at version 1: only the later versions run on it, and
    // it ends with the tables a new store has.
    ASSERT_TRUE(MigratePostgresStore(former, &error)) << error;

    const std::string made = Tables(m_store);
    EXPECT_NE(made.find("items.source_click_url 17 text NO ''::text"), std::string::npos) << made;
    EXPECT_NE(made.find("click_requests.request_id 1 text NO -"), std::string::npos) << made;
    EXPECT_EQ(made, Tables(former));
}

// The requests of a publisher's day: searches of every kind, category lists, check-ins,
// clicks, the statistics page, item and shop pages and pictures, in a shuffled order.
std::vector<httpd::HttpRequest> MixedRequests(std::size_t count) {
    std::vector<std::string> targets;
    struct Search {
        const char *keyword, *cid, *area, *startPrice, *endPrice, *startCredit, *guarantee;
    };
    const Search searches[] = {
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
    for (const Search& s : searches) {
        for (const char* sort :
             {"commissionVolume_desc", "price_asc", "price_desc", "credit_desc", "commissionNum_desc"}) {
            for (const char* page : {"1", "2"}) {
                service::Tbk_Items_Cond cond;
                cond.pid = "mm_10011550_0_0";
                cond.url = std::string(kBase) + "taobao/tbk_items.php";
                cond.keyword = s.keyword;
                cond.cid = s.cid;
                cond.area = s.area;
                cond.start_price = s.startPrice;
                cond.end_price = s.endPrice;
                cond.start_credit = s.startCredit;
                cond.guarantee = s.guarantee;
                cond.sort = sort;
                cond.page_no = page;
                targets.push_back(service::BuildItemsUrl(cond, {}, kStamp).substr(std::string(kBase).size() - 1));
            }
        }
    }
    for (const char* parent : {"0", "11", "16", "1101"}) {
        service::Tb_Itemcats_Cond cond;
        cond.pid = "mm_10011550_0_0";
        cond.url = std::string(kBase) + "taobao/tb_itemcats.php";
        cond.parent_cid = parent;
        targets.push_back(service::BuildItemcatsUrl(cond, {}, kStamp).substr(std::string(kBase).size() - 1));
    }
    const char* const pids[] = {"mm_10011550_0_0", "mm_2_3_4", "mm_99_1_1"};
    for (const char* pid : pids) {
        targets.push_back(std::string("/taobao/I/ok_vm.php?pid=") + pid);
        targets.push_back(std::string("/taobao/I/count.html?pid=") + pid);
        for (const char* item : {"1001", "1002", "7003", "424242"}) {
            targets.push_back(std::string("/click?pid=") + pid + "&item=" + item);
        }
        targets.push_back(std::string("/click?pid=") + pid + "&shop=%E6%89%B9%E5%8F%91%E5%BA%97");
    }
    for (const char* other : {"/taobao/I/count.html", "/item/1001", "/item/7010", "/shop/%E6%89%B9%E5%8F%91%E5%BA%97",
                              "/pic/1001_b.jpg", "/pic/7002_sum.jpg", "/", "/nothing"}) {
        targets.push_back(other);
    }
    std::mt19937 random(7);
    std::vector<httpd::HttpRequest> requests;
    for (std::size_t i = 0; i < count; ++i) {
        httpd::HttpRequest request;
        request.method = "GET";
        request.target = i < targets.size() ? targets[i] : targets[random() % targets.size()];
        const std::size_t question = request.target.find('?');
        request.path = request.target.substr(0, question);
        request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
        request.remoteAddress = "127.0.0.1";
        requests.push_back(std::move(request));
    }
    std::shuffle(requests.begin(), requests.end(), random);
    return requests;
}

std::string Describe(const httpd::HttpResponse& r) {
    std::ostringstream text;
    text << r.status << ' ' << r.contentType << '\n';
    for (const auto& [name, value] : r.headers) text << name << ": " << value << '\n';
    text << '\n' << r.body;
    return text.str();
}

TEST_F(PgStoreTest, AnswersByteForByteAsTheSqliteStoreDoes) {
    const auto sqlitePath = m_dir.Path() / "catalogue.db";
    testing::WriteFixtureDatabase(sqlitePath);
    std::string error;
    ASSERT_TRUE(MigratePostgresStore(m_store, &error)) << error;
    {
        catalogue::Database source;
        ASSERT_TRUE(source.Open(sqlitePath.string(), SQLITE_OPEN_READONLY, &error)) << error;
        // The same version on both sides, so that even the version header agrees.
        ASSERT_EQ(ReplaceCatalogueInPostgres(m_store, source.Get(), std::string("0"), &error), "1") << error;
    }
    {
        catalogue::Database target;
        ASSERT_TRUE(target.Open(sqlitePath.string(), SQLITE_OPEN_READWRITE, &error)) << error;
        ASSERT_TRUE(catalogue::BumpCatalogueVersion(target.Get(), &error)) << error;
    }

    SqliteCatalogueSource sqliteSource(sqlitePath.string());
    PgCatalogueSource pgSource(m_address, m_dir.Path() / "cache");
    LoadedCatalogue fromSqlite = sqliteSource.Load({});
    LoadedCatalogue fromPg = pgSource.Load({});
    ASSERT_TRUE(fromSqlite.index) << fromSqlite.error;
    ASSERT_TRUE(fromPg.index) << fromPg.error;
    EXPECT_EQ(fromPg.version, "1");

    StatsStore sqliteStats;
    ASSERT_TRUE(sqliteStats.Open(sqlitePath.string(), &error)) << error;
    PgStatsStore pgStats;
    ASSERT_TRUE(pgStats.Open(m_address, m_dir.Path() / "journal", std::chrono::hours(1), &error)) << error;
    ServiceOptions options;
    options.publicUrl = kBase;
    options.releasesDir = m_dir.Path() / "releases";
    options.clock = [] { return std::int64_t{1700000000}; };
    const ServedCatalogue sqliteServed(fromSqlite.version, std::move(fromSqlite.index), sqliteStats, options);
    const ServedCatalogue pgServed(fromPg.version, std::move(fromPg.index), pgStats, options);

    std::size_t differing = 0;
    std::size_t statisticsPages = 0;
    for (const httpd::HttpRequest& request : MixedRequests(400)) {
        // The shared store's batches are written only at the end (the flush interval is an
        // hour), so every page shows events this instance holds unwritten: the page must count
        // them as the SQLite store's page counts its stored ones.
        if (request.path == "/taobao/I/count.html") ++statisticsPages;
        const std::string expected = Describe(sqliteServed.Handle(request));
        const std::string actual = Describe(pgServed.Handle(request));
        if (actual != expected && ++differing <= 3) {
            ADD_FAILURE() << request.target << "\nSQLite:\n"
                          << expected.substr(0, 600) << "\nPostgreSQL:\n"
                          << actual.substr(0, 600);
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(statisticsPages, 5u);
    ASSERT_TRUE(pgStats.Flush());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM clicks"), std::to_string(sqliteStats.Summary().totalClicks));
}

TEST_F(PgStoreTest, ABatchSentAgainUnderItsKeyIsCountedOnce) {
    std::string error;
    ASSERT_TRUE(MigratePostgresStore(m_store, &error)) << error;
    PgStatsStore stats;
    ASSERT_TRUE(stats.Open(m_address, m_dir.Path() / "journal", std::chrono::hours(1), &error)) << error;
    ASSERT_TRUE(stats.RecordClick("mm_1_2_3", 1001, "", 1700000000, ""));
    ASSERT_TRUE(stats.Flush());
    EXPECT_EQ(Value("SELECT item_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "1");

    // The next batch's key is already in, as when a commit went through but its answer was
    // lost: sending it counts nothing more.
    ASSERT_TRUE(m_store.Run("INSERT INTO stats_batches(instance, sequence, events) VALUES($1, 2, 2)",
                            {stats.InstanceId()}, &error))
        << error;
    ASSERT_TRUE(stats.RecordClick("mm_1_2_3", 1001, "", 1700000001, ""));
    ASSERT_TRUE(stats.RecordLoad("mm_1_2_3", 1700000001));
    ASSERT_TRUE(stats.Flush());
    EXPECT_EQ(Value("SELECT item_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM clicks"), "1");
    // Later batches count again.
    ASSERT_TRUE(stats.RecordClick("mm_1_2_3", std::nullopt, "批发店", 1700000002, ""));
    ASSERT_TRUE(stats.Flush());
    EXPECT_EQ(Value("SELECT shop_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "1");
    EXPECT_EQ(stats.Summary().totalClicks, 2);
}

// A server that takes connections (the kernel completes them into its backlog) and never
// answers, as a store behind a hung machine does: without a time-out a connection waits on
// it for ever.
TEST(PgConnectionTimeout, AnAddressWithoutOneGivesUpOnAServerThatNeverAnswers) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "postgresql://velmora@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/velmora";

    auto connecting = std::async(std::launch::async, [url] {
        PgConnection connection;
        std::string error;
        return connection.Open(url, &error);
    });
    const bool gaveUp = connecting.wait_for(std::chrono::seconds(PgConnection::kDefaultConnectTimeoutSeconds * 6)) ==
                        std::future_status::ready;
    // Closing the listener resets the waiting connection, so a connection that would wait for
    // ever ends too and the test does not hang on it.
    ::close(listener);
    EXPECT_TRUE(gaveUp);
    EXPECT_FALSE(connecting.get());
}

// Ends this process with SIGKILL, as an instance is killed: nothing it holds in memory is
// written on the way out, no destructor runs.
void KillSelf() { ::kill(::getpid(), SIGKILL); }

// Runs `work` in a child process; `work` ends with KillSelf and returns only when something
// failed. False when the child did not die of the kill.
bool RunAndKill(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

class PgJournalTest : public PgStoreTest {
protected:
    void SetUp() override {
        PgStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(MigratePostgresStore(m_store, &error)) << error;
    }

    // An instance that writes one batch of three clicks, answers two more and is killed
    // before it writes them, the first of those under `lastRequestId`. `beforeFlush` runs in
    // it before its batch is written.
    void RunKilledInstance(const std::function<void()>& beforeFlush = {}, const std::string& lastRequestId = "") {
        ASSERT_TRUE(RunAndKill([&] {
            PgStatsStore stats;
            std::string error;
            if (!stats.Open(m_address, m_journal, std::chrono::hours(1), &error)) return;
            for (int i = 0; i < 3; ++i) stats.RecordClick("mm_1_2_3", 1001, "", 1700000000 + i, "");
            if (beforeFlush) beforeFlush();
            if (stats.Flush() && stats.RecordClick("mm_1_2_3", 1002, "", 1700000010, lastRequestId) &&
                stats.RecordClick("mm_1_2_3", std::nullopt, "批发店", 1700000011, "")) {
                KillSelf();
            }
        }));
        ASSERT_EQ(Value("SELECT item_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "3");
    }

    const std::filesystem::path m_journal = m_dir.Path() / "instance.journal";
};

TEST_F(PgJournalTest, ClicksAKilledInstanceAnsweredAreCountedOnceWhenItStartsAgain) {
    RunKilledInstance();
    PgStatsStore restarted;
    std::string error;
    ASSERT_TRUE(restarted.Open(m_address, m_journal, std::chrono::hours(1), &error)) << error;
    EXPECT_EQ(Value("SELECT item_clicks || ' ' || shop_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "4 1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM clicks"), "5");
    // The same instance, going on under its own id rather than starting another.
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT instance) FROM stats_batches"), "1");
    EXPECT_EQ(Value("SELECT MIN(instance) FROM stats_batches"), restarted.InstanceId());
    // Once its batches are in, the journal is down to its first line.
    ASSERT_TRUE(restarted.RecordLoad("mm_1_2_3", 1700000020));
    ASSERT_TRUE(restarted.Flush());
    EXPECT_EQ(Lines(m_journal).size(), 1u);
    EXPECT_EQ(restarted.Summary().totalClicks, 5);
}

TEST_F(PgJournalTest, ABatchTheStoreHasIsNotCountedAgainNorACutShortLastRecordRead) {
    // A folder where the journal's next version would be made keeps the killed instance from
    // dropping its written batch from the journal, as a kill between the commit and that step
    // would.
    const std::filesystem::path blocker = m_journal.string() + ".new";
    RunKilledInstance([&] { std::filesystem::create_directory(blocker); });
    std::filesystem::remove(blocker);
    {
        // A click whose line the kill cut short: it was never answered.
        std::ofstream journal(m_journal, std::ios::app | std::ios::binary);
        journal << "I\t1700000012\tmm_1_2_3\t100";
    }
    PgStatsStore restarted;
    std::string error;
    ASSERT_TRUE(restarted.Open(m_address, m_journal, std::chrono::hours(1), &error)) << error;
    EXPECT_EQ(Value("SELECT item_clicks || ' ' || shop_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "4 1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM clicks WHERE num_iid = 100"), "0");
    // Clicks recorded after the restart follow on their own line.
    ASSERT_TRUE(restarted.RecordClick("mm_1_2_3", 1003, "", 1700000020, ""));
    ASSERT_TRUE(restarted.Flush());
    EXPECT_EQ(Value("SELECT item_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "5");
}

TEST_F(PgJournalTest, ASecondInstanceOnAJournalInUseIsRefused) {
    std::string error;
    auto first = std::make_unique<PgStatsStore>();
    ASSERT_TRUE(first->Open(m_address, m_journal, std::chrono::hours(1), &error)) << error;
    PgStatsStore second;
    EXPECT_FALSE(second.Open(m_address, m_journal, std::chrono::hours(1), &error));
    EXPECT_NE(error.find("is in use by another running instance"), std::string::npos) << error;
    EXPECT_FALSE(second.RecordClick("mm_1_2_3", 1001, "", 1700000000, ""));

    const std::string id = first->InstanceId();
    first.reset();
    ASSERT_TRUE(second.Open(m_address, m_journal, std::chrono::hours(1), &error)) << error;
    EXPECT_EQ(second.InstanceId(), id);
}

TEST_F(PgJournalTest, AClickSentToTwoInstancesUnderOneRequestIdIsCountedOnce) {
    std::string error;
    PgStatsStore first;
    PgStatsStore second;
    ASSERT_TRUE(first.Open(m_address, m_dir.Path() / "first.journal", std::chrono::hours(1), &error)) << error;
    ASSERT_TRUE(second.Open(m_address, m_dir.Path() / "second.journal", std::chrono::hours(1), &error)) << error;
    struct Click {
        PgStatsStore* instance;
        std::int64_t item;
        const char* requestId;
    };
    const Click clicks[] = {
        {&first, 1001, "req-1"}, {&second, 1001, "req-1"},  // resent to another instance
        {&first, 1002, "req-2"}, {&first, 1002, "req-2"},   // resent to the same one
        {&first, 1003, ""},      {&second, 1003, ""},       // without an id: two clicks
    };
    for (const Click& click : clicks) {
        ASSERT_TRUE(click.instance->RecordClick("mm_1_2_3", click.item, "", 1700000000, click.requestId));
    }
    ASSERT_TRUE(first.Flush());
    ASSERT_TRUE(second.Flush());
    // A copy that comes in a later batch than the one that stored its click.
    ASSERT_TRUE(second.RecordClick("mm_1_2_3", 1002, "", 1700000001, "req-2"));
    ASSERT_TRUE(second.Flush());

    EXPECT_EQ(Value("SELECT item_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "4");
    EXPECT_EQ(Value("SELECT string_agg(num_iid::text, ',' ORDER BY num_iid) FROM clicks"), "1001,1002,1003,1003");
    EXPECT_EQ(first.Summary().totalClicks, 4);
}

TEST_F(PgJournalTest, AClickAKilledInstanceJournalledAndAnotherStoredIsCountedOnce) {
    // The balancer sent the click to the instance that was killed before it answered, then
    // to another one.
    RunKilledInstance({}, "req-9");
    {
        PgStatsStore other;
        std::string error;
        ASSERT_TRUE(other.Open(m_address, m_dir.Path() / "other.journal", std::chrono::hours(1), &error)) << error;
        ASSERT_TRUE(other.RecordClick("mm_1_2_3", 1002, "", 1700000012, "req-9"));
        ASSERT_TRUE(other.Flush());
    }
    PgStatsStore restarted;
    std::string error;
    ASSERT_TRUE(restarted.Open(m_address, m_journal, std::chrono::hours(1), &error)) << error;
    EXPECT_EQ(Value("SELECT item_clicks || ' ' || shop_clicks FROM publisher_counts WHERE pid = 'mm_1_2_3'"), "4 1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM clicks WHERE num_iid = 1002"), "1");
}

TEST_F(PgJournalTest, RequestIdsStoredLongerAgoThanTheBoundAreForgotten) {
    std::string error;
    const std::string kept =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(PgStatsStore::kRequestIdsKept).count());
    ASSERT_TRUE(
        m_store.Run("INSERT INTO click_requests(request_id, seen_at) VALUES"
                    " ('old', now() - make_interval(secs => $1 + 60)),"
                    " ('recent', now() - make_interval(secs => $1 - 60))",
                    {kept}, &error))
        << error;
    PgStatsStore stats;
    ASSERT_TRUE(stats.Open(m_address, m_journal, std::chrono::hours(1), &error)) << error;
    EXPECT_EQ(Value("SELECT string_agg(request_id, ',') FROM click_requests"), "recent");
    // A copy of a forgotten click counts again; one of a remembered click does not.
    ASSERT_TRUE(stats.RecordClick("mm_1_2_3", 1001, "", 1700000000, "old"));
    ASSERT_TRUE(stats.RecordClick("mm_1_2_3", 1001, "", 1700000000, "recent"));
    ASSERT_TRUE(stats.Flush());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM clicks"), "1");
}

// The click reply reads the request id from the header the service is told to trust, and
// from no header otherwise: a client that reaches an instance directly could otherwise name
// the ids of other clicks and have them dropped.
TEST_F(PgJournalTest, TheRequestIdHeaderCountsOnlyWhenTheServiceIsToldToTrustIt) {
    const auto db = m_dir.Path() / "catalogue.db";
    testing::WriteFixtureDatabase(db);
    const auto index = testing::LoadFixtureIndex(db);
    ASSERT_TRUE(index);
    PgStatsStore stats;
    std::string error;
    ASSERT_TRUE(stats.Open(m_address, m_journal, std::chrono::hours(1), &error)) << error;

    struct Case {
        const char* trusted;  // the option's header name
        const char* sent;     // the header the requests carry
        std::string id;
        int counted;  // of two requests under that id
    };
    const Case cases[] = {
        {"", "X-Request-ID", "req-a", 2},
        {"X-Request-ID", "X-Request-ID", "req-b", 1},
        {"X-Request-ID", "x-request-id", "req-c", 1},
        {"X-Request-ID", "X-Other-ID", "req-d", 2},
        {"X-Request-ID", "X-Request-ID", std::string(kMaxRequestIdBytes + 1, 'e'), 2},
        {"X-Request-ID", "X-Request-ID", "req\xff", 2},
    };
    std::int64_t before = 0;
    for (const Case& c : cases) {
        ServiceOptions options;
        options.publicUrl = kBase;
        options.requestIdHeader = c.trusted;
        const CatalogueService service(*index, stats, options);
        httpd::HttpRequest request;
        request.method = "GET";
        request.path = "/click";
        request.query = "pid=mm_1_2_3&item=1001";
        request.headers = {{c.sent, c.id}};
        for (int i = 0; i < 2; ++i) EXPECT_EQ(service.Handle(request).status, 302);
        ASSERT_TRUE(stats.Flush());
        const std::int64_t now = std::stoll(Value("SELECT COUNT(*) FROM clicks"));
        EXPECT_EQ(now - before, c.counted) << c.trusted << " / " << c.sent << ": " << c.id;
        before = now;
    }
}

int RunCommand(const std::vector<std::string>& args, std::string* output) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunProgram(args, out, err);
    *output = out.str() + err.str();
    return code;
}

TEST_F(PgStoreTest, GenerateAndImportWriteIntoTheStoreAndRaiseItsVersion) {
    std::string output;
    ASSERT_EQ(RunCommand({"generate", "--items", "200", "--seed", "4", "--store", m_address}, &output), 0) << output;
    EXPECT_NE(output.find("catalogue version 1 stored"), std::string::npos) << output;
    EXPECT_EQ(Value("SELECT COUNT(*) FROM items"), "200");

    const auto list = m_dir.Path() / "list.csv";
    {
        std::ofstream file(list);
        file << "商品id,商品名称,商品价格(单位：元),商品一级类目\n990001,天文望远镜,199,望远镜\n";
    }
    ASSERT_EQ(RunCommand({"import", list.string(), "--store=" + m_address}, &output), 0) << output;
    EXPECT_EQ(Value("SELECT value FROM meta WHERE key = 'catalogue_version'"), "2");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM items"), "201");

    PgCatalogueSource source(m_address, m_dir.Path() / "cache");
    const LoadedCatalogue loaded = source.Load({});
    ASSERT_TRUE(loaded.index) << loaded.error;
    EXPECT_EQ(loaded.version, "2");
    EXPECT_TRUE(loaded.index->FindItem(990001));
    EXPECT_EQ(loaded.index->ItemCount(), 201u);

    EXPECT_EQ(RunCommand({"import", list.string(), "--store", m_address, "--db", "x.db"}, &output), 2);
}

TEST_F(PgStoreTest, APackagePublishedIntoTheStoreIsTheLatestReleaseOfEveryInstance) {
    const auto key = platform::Ed25519PrivateKey::Generate(nullptr);
    ASSERT_TRUE(key);
    const std::string archive = update::testing::BuildZip({{"velmora-1.2.bin", "#!/bin/sh\n", 0100755}});
    const auto package = update::SignPackageBytes(archive, {"velmora", "v1.2", "velmora-1.2"}, *key, nullptr);
    ASSERT_TRUE(package);
    update::testing::WriteBytes(m_dir.Path() / "upload.zip", *package);
    const std::vector<std::string> publish = {"publish",
                                              "--version",
                                              "v1.2",
                                              "--package",
                                              "velmora-1.2",
                                              "--file",
                                              (m_dir.Path() / "upload.zip").string(),
                                              "--public-key",
                                              platform::HexEncode(key->PublicKey()),
                                              "--store",
                                              m_address};
    std::string output;
    EXPECT_EQ(RunCommand(publish, &output), 2) << output;  // without the folder the instances serve
    std::vector<std::string> withFolder = publish;
    withFolder.insert(withFolder.end(), {"--releases-dir", (m_dir.Path() / "releases").string()});
    ASSERT_EQ(RunCommand(withFolder, &output), 0) << output;
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "releases" / "velmora-1.2"));

    PgStatsStore stats;
    std::string error;
    ASSERT_TRUE(stats.Open(m_address, m_dir.Path() / "journal", std::chrono::hours(1), &error)) << error;
    const auto release = stats.LatestRelease();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "v1.2");
    EXPECT_EQ(release->packageName, "velmora-1.2");
}

}  // namespace
}  // namespace velmora::server
