// The built velmora-service program: start-up, a request, a clean stop on SIGTERM/SIGINT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakenotifysocket.h"
#include "fixturecatalogue.h"
#include "platform/httpclient.h"
#include "service/taobaoke_items.h"

// Used to pass this process's environment on to spawned children.
extern char** environ;

namespace velmora::server {
namespace {

// One started program; the destructor kills and reaps it if a test left it running.
class ServiceProcess final {
public:
    // `environment` entries ("NAME=value") come on top of this process's own environment.
    ServiceProcess(const std::vector<std::string>& args, const std::filesystem::path& errFile,
                   std::vector<std::string> environment = {}) {
        int fds[2];
        // If the pipe fails, m_pid stays -1, so Started() reports false.
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output is the pipe's write end, and the child closes the read end
        // it does not use.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Standard error goes to errFile, truncated on open, so each spawn starts a fresh log that
        // tests read after stopping the program.
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all = {VELMORA_SERVICE_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
        envp.push_back(nullptr);
        // On spawn failure m_pid is set to -1.
        if (posix_spawn(&m_pid, VELMORA_SERVICE_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    // Kills and then reaps, so no zombie is left. StopWith sets m_pid to -1 after reaping, which
    // makes this step do nothing.
    ~ServiceProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Standard output up to a line containing `marker`, waiting at most `limit`.
    std::string ReadUntil(const std::string& marker, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // m_text keeps everything read so far, so a later call also sees earlier output and
        // returns all of it. Each poll waits 200 ms, so the deadline is checked at least that
        // often.
        while (m_text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[512];
            const ssize_t got = ::read(m_out, buf, sizeof buf);
            // End of file or a read error ends the wait early.
            if (got <= 0) break;
            m_text.append(buf, static_cast<std::size_t>(got));
        }
        return m_text;
    }

    // The exit status after `signal`, or -1 when the program did not end within the limit.
    int StopWith(int signal, std::chrono::seconds limit) {
        ::kill(m_pid, signal);
        // Polls waitpid every 50 ms. A normal exit returns its code and a death by signal returns
        // 128 plus the signal number: SIGKILL (9) gives 137.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Cleared so the destructor does not signal a reaped pid.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Signal 0 delivers nothing, so this only waits for the program to end on its own.
    int WaitExit(std::chrono::seconds limit) { return StopWith(0, limit); }
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

// Returns the text after "listening on " up to the next space, or an empty string when the marker
// is absent. With no space after it, find gives npos and substr takes the rest of the text.
std::string BaseFrom(const std::string& out) {
    const std::string key = "listening on ";
    const auto at = out.find(key);
    if (at == std::string::npos) return {};
    return out.substr(at + key.size(), out.find(' ', at + key.size()) - at - key.size());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ServiceBinaryTest, ServesTheCatalogueAndStopsCleanlyOnSigterm) {
    testing::TempDir dir;
    testing::WriteFixtureDatabase(dir.Path() / "c.db");
    ServiceProcess service({"serve", "--db", (dir.Path() / "c.db").string(), "--listen", "127.0.0.1:0"},
                           dir.Path() / "err.log");
    ASSERT_TRUE(service.Started());
    // With port 0 the address is unknown in advance, so it is read from the announce line, waiting
    // up to 60 s.
    const std::string base = BaseFrom(service.ReadUntil("listening on", std::chrono::seconds(60)));
    ASSERT_FALSE(base.empty()) << ReadFile(dir.Path() / "err.log");

    // The client's clock always returns the same value.
    service::TTaobaoke_Items client([] { return 1700000000; });
    service::Tbk_Items_Cond cond;
    cond.pid = "mm_10011550_0_0";
    cond.url = base + "taobao/tbk_items.php";
    cond.keyword = "手机";
    const service::ATbk_Items_Info* rows = nullptr;
    ASSERT_TRUE(client.GetItems(cond, {}, rows)) << client.LastFailure().detail;
    // The fixture catalogue's result count. The picture URL is rewritten against the service's own
    // base.
    EXPECT_EQ((*rows)[0].total_results, "4");
    EXPECT_EQ((*rows)[0].pic_url, base + "pic/1002");

    // SIGTERM must end in exit code 0 within 20 s. A death by the signal itself would read as 128
    // + 15.
    EXPECT_EQ(service.StopWith(SIGTERM, std::chrono::seconds(20)), 0);
    // One log line per request: method, path, status, milliseconds.
    EXPECT_NE(ReadFile(dir.Path() / "err.log").find("GET /taobao/tbk_items.php 200 "), std::string::npos);
}

TEST(ServiceBinaryTest, TellsItsServiceManagerOnceItAnswersAndWhenItStops) {
    testing::TempDir dir;
    testing::WriteFixtureDatabase(dir.Path() / "c.db");
    testing::FakeNotifySocket manager((dir.Path() / "notify").string());
    ASSERT_TRUE(manager.Bound());
    ServiceProcess service({"serve", "--db", (dir.Path() / "c.db").string(), "--listen", "127.0.0.1:0"},
                           dir.Path() / "err.log", {"NOTIFY_SOCKET=" + manager.Address()});
    ASSERT_TRUE(service.Started());

    const auto ready = manager.Receive(std::chrono::seconds(60));
    ASSERT_TRUE(ready.has_value()) << ReadFile(dir.Path() / "err.log");
    // The ready notice carries the base URL after this prefix.
    const std::string prefix = "READY=1\nSTATUS=listening on ";
    ASSERT_TRUE(ready->starts_with(prefix)) << *ready;
    const std::string base = ready->substr(prefix.size());
    // Ready means answering: the first request after the notice is served, not told to wait.
    platform::HttpClient http;
    const auto reply = http.Get(base + "taobao/I/count.html");
    EXPECT_TRUE(reply.ok()) << base;

    EXPECT_EQ(service.StopWith(SIGTERM, std::chrono::seconds(20)), 0);
    // Once the program has exited, the next datagram is the stopping notice.
    EXPECT_EQ(manager.Receive(std::chrono::seconds(5)), "STOPPING=1");
}

// Sends `request` as raw bytes to the service at `base` ("http://127.0.0.1:PORT/") and
// reads until the service closes or a second passes without data.
void SendRaw(const std::string& base, const std::string& request) {
    const auto colon = base.rfind(':');
    const int port = std::stoi(base.substr(colon + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    // At most 50 reads, each waiting up to a second. The data is thrown away; reading only keeps
    // the connection open until the service has replied or closed.
    for (int round = 0; round < 50 && ::poll(&p, 1, 1000) > 0; ++round) {
        if (::read(fd, buf, sizeof buf) <= 0) break;
    }
    ::close(fd);
}

// The whole reply (status line, headers, body) to a GET of `target` on a closing connection.
std::string RawGet(const std::string& base, const std::string& target) {
    const auto colon = base.rfind(':');
    const int port = std::stoi(base.substr(colon + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // "Connection: close" makes the service close after one reply, which ends the read loop.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        pollfd p{fd, POLLIN, 0};
        char buf[4096];
        // At most 200 reads, each waiting up to a second for more data.
        for (int round = 0; round < 200 && ::poll(&p, 1, 1000) > 0; ++round) {
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0) break;
            reply.append(buf, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return reply;
}

// Runs the built program to the end with the inherited environment and no redirection. Returns -1
// when the spawn fails or the program dies by a signal.
int RunProgram(const std::vector<std::string>& args) {
    std::vector<std::string> all = {VELMORA_SERVICE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, VELMORA_SERVICE_PATH, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServiceBinaryTest, AnswersFromANewCatalogueAfterSighupWithoutARestart) {
    testing::TempDir dir;
    const std::string db = (dir.Path() / "c.db").string();
    testing::WriteFixtureDatabase(db);
    ServiceProcess service({"serve", "--db", db, "--listen", "127.0.0.1:0", "--refresh-interval", "0"},
                           dir.Path() / "err.log");
    ASSERT_TRUE(service.Started());
    const std::string base = BaseFrom(service.ReadUntil("listening on", std::chrono::seconds(60)));
    ASSERT_FALSE(base.empty()) << ReadFile(dir.Path() / "err.log");
    const std::string statistics = "/taobao/I/count.html";
    // The statistics reply names the served catalogue version in a header; the fixture database is
    // version 0.
    EXPECT_NE(RawGet(base, statistics).find("\r\nX-Velmora-Catalogue: 0\r\n"), std::string::npos);
    const std::string before = RawGet(base, "/item/1001");

    // Rewrites the database the running service was started with.
    ASSERT_EQ(RunProgram({"generate", "--items", "300", "--seed", "3", "--db", db}), 0);
    ::kill(service.Pid(), SIGHUP);
    std::string reply;
    // Up to 300 tries 100 ms apart, about 30 s plus request time, for the switch to version 1.
    for (int tries = 0; tries < 300; ++tries) {
        reply = RawGet(base, statistics);
        if (reply.find("\r\nX-Velmora-Catalogue: 1\r\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(reply.find("\r\nX-Velmora-Catalogue: 1\r\n"), std::string::npos) << reply;
    // The fixture's item 1001 is not in the generated catalogue.
    EXPECT_NE(RawGet(base, "/item/1001"), before);
    // Stopping first means the log is complete when it is read.
    EXPECT_EQ(service.StopWith(SIGTERM, std::chrono::seconds(20)), 0);
    EXPECT_NE(ReadFile(dir.Path() / "err.log").find("catalogue version 1 (300 items) now served"), std::string::npos);
}

TEST(ServiceBinaryTest, RequestLogEscapesControlBytesAndCapsTheTarget) {
    testing::TempDir dir;
    testing::WriteFixtureDatabase(dir.Path() / "c.db");
    ServiceProcess service({"serve", "--db", (dir.Path() / "c.db").string(), "--listen", "127.0.0.1:0"},
                           dir.Path() / "err.log");
    ASSERT_TRUE(service.Started());
    const std::string base = BaseFrom(service.ReadUntil("listening on", std::chrono::seconds(60)));
    ASSERT_FALSE(base.empty()) << ReadFile(dir.Path() / "err.log");

    // A terminal escape, a DEL, a byte above ASCII and a backslash in the path, then a path
    // far longer than a log line should be.
    SendRaw(base, "GET /a\x1b[2Jb\x7f\xff\\c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    SendRaw(base, "GET /" + std::string(2000, 'z') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(service.StopWith(SIGTERM, std::chrono::seconds(20)), 0);

    const std::string log = ReadFile(dir.Path() / "err.log");
    // Control bytes, DEL, bytes above ASCII and the backslash itself are written as \x and two
    // upper-case hex digits. Escaping the backslash (\x5C) means a logged escape cannot be forged
    // by the request. Printable bytes such as "[2J" stay as they are.
    EXPECT_NE(log.find("GET /a\\x1B[2Jb\\x7F\\xFF\\x5Cc 404 "), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    // A target of a slash and 2000 'z's is logged as the slash, 511 'z's and "...". No run of 512
    // 'z's appears anywhere.
    EXPECT_NE(log.find("GET /" + std::string(511, 'z') + "... 404 "), std::string::npos);
    EXPECT_EQ(log.find(std::string(512, 'z')), std::string::npos);
}

TEST(ServiceBinaryTest, GeneratesTheDemoCatalogueWhenTheDatabaseIsMissing) {
    testing::TempDir dir;
    ServiceProcess service({"serve", "--db", (dir.Path() / "demo.db").string(), "--listen", "127.0.0.1:0",
                            "--public-url", "http://example.test:8080/"},
                           dir.Path() / "err.log");
    ASSERT_TRUE(service.Started());
    // The 300 s limit leaves room to generate the demo catalogue before the program listens.
    const std::string out = service.ReadUntil("listening on", std::chrono::seconds(300));
    const std::string base = BaseFrom(out);
    ASSERT_FALSE(base.empty()) << ReadFile(dir.Path() / "err.log");
    // The load count appears on standard output, and the "generating" notice in the error log.
    EXPECT_NE(out.find("100000 items loaded"), std::string::npos) << out;
    EXPECT_NE(ReadFile(dir.Path() / "err.log").find("generating"), std::string::npos);

    platform::HttpClient http;
    const auto reply = http.Get(base + "taobao/I/count.html");
    ASSERT_TRUE(reply.ok());
    // SIGINT must also end in exit code 0.
    EXPECT_EQ(service.StopWith(SIGINT, std::chrono::seconds(20)), 0);
}

TEST(ServiceBinaryTest, ABusyPortIsNamedWithItsReason) {
    testing::TempDir dir;
    testing::WriteFixtureDatabase(dir.Path() / "c.db");
    const std::vector<std::string> args = {"serve", "--db", (dir.Path() / "c.db").string(), "--listen", "127.0.0.1:0"};
    ServiceProcess first(args, dir.Path() / "first.log");
    ASSERT_TRUE(first.Started());
    const std::string base = BaseFrom(first.ReadUntil("listening on", std::chrono::seconds(60)));
    ASSERT_FALSE(base.empty()) << ReadFile(dir.Path() / "first.log");
    const std::string address = base.substr(std::string("http://").size(), base.size() - 8);

    ServiceProcess second({"serve", "--db", (dir.Path() / "c.db").string(), "--listen", address},
                          dir.Path() / "second.log");
    ASSERT_TRUE(second.Started());
    // A port already taken is a runtime failure with status 1, and the error log is exactly this
    // one line.
    EXPECT_EQ(second.WaitExit(std::chrono::seconds(60)), 1);
    EXPECT_EQ(ReadFile(dir.Path() / "second.log"),
              "velmora-service: cannot listen on " + address + ": address already in use\n");
}

TEST(ServiceBinaryTest, RefusesBadOptions) {
    testing::TempDir dir;
    // Each bad option must end with usage status 2 within 20 s. The same err.log is truncated by
    // each spawn.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"serve", "--listen", "nonsense"},
                                                 {"serve", "--threads", "0"},
                                                 {"serve", "--public-url", "javascript:alert(1)"},
                                                 {"serve", "--request-id-header", "X-Request-ID: 1"},
                                                 {"serve", "--bogus"},
                                                 {"frobnicate"}}) {
        ServiceProcess service(args, dir.Path() / "err.log");
        ASSERT_TRUE(service.Started());
        EXPECT_EQ(service.WaitExit(std::chrono::seconds(20)), 2) << args.back();
    }
}

}  // namespace
}  // namespace velmora::server
