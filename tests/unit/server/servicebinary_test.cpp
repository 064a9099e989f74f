// The built velmora-service program: start-up, a request, a clean stop on SIGTERM/SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixturecatalogue.h"
#include "platform/httpclient.h"
#include "service/taobaoke_items.h"

// The spawned program inherits this process's environment.
extern char** environ;

namespace velmora::server {
namespace {

// One started program; the destructor kills and reaps it if a test left it running.
class ServiceProcess final {
public:
    // Stdout goes to a pipe the test reads, and stderr replaces errFile. If the pipe cannot be
    // made, the object stays unstarted with no descriptor.
    ServiceProcess(const std::vector<std::string>& args, const std::filesystem::path& errFile) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // argv[0] is the program path, and argv points into `all`, so `all` must live until
        // posix_spawn returns.
        std::vector<std::string> all = {VELMORA_SERVICE_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure m_pid becomes -1, so Started reports false and the destructor skips kill.
        if (posix_spawn(&m_pid, VELMORA_SERVICE_PATH, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    // SIGKILL followed by a blocking waitpid leaves no zombie. After StopWith has reaped the
    // program, m_pid is -1 and this is skipped.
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
        // Text from earlier calls stays in m_text, so a marker already read returns at once. Each
        // 200 ms poll lets the deadline be rechecked when nothing arrives.
        while (m_text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[512];
            const ssize_t got = ::read(m_out, buf, sizeof buf);
            // Zero means the program closed stdout. A failed read also ends the wait early.
            if (got <= 0) break;
            m_text.append(buf, static_cast<std::size_t>(got));
        }
        return m_text;
    }

    // The exit status after `signal`, or -1 when the program did not end within the limit.
    int StopWith(int signal, std::chrono::seconds limit) {
        ::kill(m_pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // A death by signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
                // Only a normal exit with status 0 gives 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Signal 0 delivers nothing, so this only waits for the program to exit by itself.
    int WaitExit(std::chrono::seconds limit) { return StopWith(0, limit); }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

std::string BaseFrom(const std::string& out) {
    const std::string key = "listening on ";
    const auto at = out.find(key);
    if (at == std::string::npos) return {};
    return out.substr(at + key.size(), out.find(' ', at + key.size()) - at - key.size());
}

// Reads the whole file, used to show the program's stderr in failure messages.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ServiceBinaryTest, ServesTheCatalogueAndStopsCleanlyOnSigterm) {
    testing::TempDir dir;
    testing::WriteFixtureDatabase(dir.Path() / "c.db");
    // Listening on port 0 makes the program choose a free port, which is learned from its stdout.
    ServiceProcess service({"serve", "--db", (dir.Path() / "c.db").string(), "--listen", "127.0.0.1:0"},
                           dir.Path() / "err.log");
    ASSERT_TRUE(service.Started());
    const std::string base = BaseFrom(service.ReadUntil("listening on", std::chrono::seconds(60)));
    ASSERT_FALSE(base.empty()) << ReadFile(dir.Path() / "err.log");

    // The client gets a fixed clock, so its requests do not depend on the wall time.
    service::TTaobaoke_Items client([] { return 1700000000; });
    service::Tbk_Items_Cond cond;
    cond.pid = "mm_10011550_0_0";
    cond.url = base + "taobao/tbk_items.php";
    cond.keyword = "手机";
    const service::ATbk_Items_Info* rows = nullptr;
    ASSERT_TRUE(client.GetItems(cond, {}, rows)) << client.LastFailure().detail;
    EXPECT_EQ((*rows)[0].total_results, "4");
    // The picture URL is built from the program's own base URL.
    EXPECT_EQ((*rows)[0].pic_url, base + "pic/1002");

    // 0 shows the program handled SIGTERM and exited itself; dying from the signal would give 128
    // plus its number.
    EXPECT_EQ(service.StopWith(SIGTERM, std::chrono::seconds(20)), 0);
    // One log line per request: method, path, status, milliseconds.
    EXPECT_NE(ReadFile(dir.Path() / "err.log").find("GET /taobao/tbk_items.php 200 "), std::string::npos);
}

TEST(ServiceBinaryTest, GeneratesTheDemoCatalogueWhenTheDatabaseIsMissing) {
    testing::TempDir dir;
    // The database file does not exist yet, so the program must generate it. The public URL
    // differs from the listen address, but requests still go to the listen URL.
    ServiceProcess service({"serve", "--db", (dir.Path() / "demo.db").string(), "--listen", "127.0.0.1:0",
                            "--public-url", "http://example.test:8080/"},
                           dir.Path() / "err.log");
    ASSERT_TRUE(service.Started());
    // Generating the demo catalogue is slow, hence the longer limit.
    const std::string out = service.ReadUntil("listening on", std::chrono::seconds(300));
    const std::string base = BaseFrom(out);
    ASSERT_FALSE(base.empty()) << ReadFile(dir.Path() / "err.log");
    EXPECT_NE(out.find("100000 items loaded"), std::string::npos) << out;
    EXPECT_NE(ReadFile(dir.Path() / "err.log").find("generating"), std::string::npos);

    platform::HttpClient http;
    const auto reply = http.Get(base + "taobao/I/count.html");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(service.StopWith(SIGINT, std::chrono::seconds(20)), 0);
}

TEST(ServiceBinaryTest, RefusesBadOptions) {
    testing::TempDir dir;
    // Each argument list is invalid in one way, and each must make the program exit with status 2.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"serve", "--listen", "nonsense"},
                                                 {"serve", "--threads", "0"},
                                                 {"serve", "--public-url", "javascript:alert(1)"},
                                                 {"serve", "--bogus"},
                                                 {"frobnicate"}}) {
        ServiceProcess service(args, dir.Path() / "err.log");
        ASSERT_TRUE(service.Started());
        // args.back() identifies the failing case in the message.
        EXPECT_EQ(service.WaitExit(std::chrono::seconds(20)), 2) << args.back();
    }
}

}  // namespace
}  // namespace velmora::server
