/*
 * Starts a private PostgreSQL server for tests. The constructor picks the installed binaries,
 * makes a temporary root holding sock and data folders, then runs initdb and pg_ctl start through
 * RunAsServerUser. It stops at the first failing step and records why in m_failure rather than
 * throwing. Under root, the tree is chowned to kNobody/kNogroup and each tool runs through setpriv
 * with the same ids. CreateDatabase uses the socket address from AddressOf, and the destructor
 * stops the server and deletes the root.
 */
#include "testpostgres.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "store/pgconnection.h"

// Passed to posix_spawn so each tool inherits the test's environment.
extern char** environ;

namespace velmora::server::testing {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Takes args by value because argv holds mutable pointers into those strings, which must outlive
// the spawn. posix_spawn does not search PATH, so args[0] must be a full path. Returns the exit
// code, or -1 when spawning fails or the child did not exit normally.
int Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The tools' chatter stays out of the test's output; the server's log is kept apart.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChownTree(const std::filesystem::path& root) {
    // If the root itself cannot be handed over, nothing is. lchown changes links without following
    // them, and a failure on any single entry is ignored.
    if (::chown(root.c_str(), kNobody, kNogroup) != 0) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        [[maybe_unused]] const int ignored = ::lchown(entry.path().c_str(), kNobody, kNogroup);
    }
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::optional<std::filesystem::path> TestPostgres::FindBinaries() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // The error_code overload makes a missing /usr/lib/postgresql yield no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        if (std::filesystem::exists(entry.path() / "bin" / "initdb") &&
            std::filesystem::exists(entry.path() / "bin" / "pg_ctl")) {
            found.push_back(entry.path() / "bin");
        }
    }
    if (found.empty()) return std::nullopt;
    // Takes the greatest path by std::filesystem::path ordering, for example .../16/bin over
    // .../14/bin.
    return *std::max_element(found.begin(), found.end());
}

bool TestPostgres::RunAsServerUser(const std::vector<std::string>& args) {
    std::vector<std::string> all;
    if (m_asNobody) {
        // The ids match kNobody/kNogroup, and "--" stops setpriv from reading the tool's own
        // arguments as its options.
        all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    all.insert(all.end(), args.begin(), args.end());
    return Spawn(all) == 0;
}

TestPostgres::TestPostgres() {
    const auto bin = FindBinaries();
    if (!bin) {
        m_failure = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
        return;
    }
    m_bin = *bin;
    // Under the temporary folder itself rather than a test's private folder, which the
    // server's user could not enter; short, because a socket's path is.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-pg-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in pattern in place, so pattern then names the created folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        m_failure = "cannot make a folder for PostgreSQL";
        return;
    }
    m_root = pattern;
    std::filesystem::create_directories(m_root / "sock");
    m_asNobody = ::geteuid() == 0;
    // Ownership changes before initdb, because the data folder must belong to the user the server
    // runs as.
    if (m_asNobody) ChownTree(m_root);
    const std::string data = (m_root / "data").string();
    // Trust authentication lets AddressOf's passwordless address connect. --no-sync and -N skip
    // flushing to disk.
    if (!RunAsServerUser({(m_bin / "initdb").string(), "-D", data, "-U", "velmora", "-A", "trust", "-E", "UTF8",
                          "--locale=C", "--no-sync", "-N"})) {
        m_failure = "initdb failed";
        return;
    }
    // An empty listen_addresses turns off TCP, so the only way in is the socket in sock.
    const std::string options = "-c listen_addresses='' -k " + (m_root / "sock").string() + " -c fsync=off";
    // -w waits up to 120 seconds for the server to accept connections. The log goes to server.log
    // so a failure can quote it.
    if (!RunAsServerUser({(m_bin / "pg_ctl").string(), "-D", data, "-l", (m_root / "server.log").string(), "-w", "-t",
                          "120", "-o", options, "start"})) {
        m_failure = "pg_ctl start failed: " + ReadText(m_root / "server.log");
        return;
    }
    // Set only here, so the destructor only stops a server that actually started.
    m_running = true;
}

TestPostgres::~TestPostgres() {
    if (m_running) {
        RunAsServerUser({(m_bin / "pg_ctl").string(), "-D", (m_root / "data").string(), "-m", "immediate", "-w", "-t",
                         "60", "stop"});
    }
    std::error_code ec;
    // m_root stays empty when no binaries were found or mkdtemp failed. The error_code keeps the
    // destructor from throwing.
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
}

std::string TestPostgres::AddressOf(const std::string& database) const {
    return "postgresql://velmora@/" + database + "?host=" + (m_root / "sock").string();
}

std::string TestPostgres::CreateDatabase(const std::string& name) {
    PgConnection admin;
    std::string error;
    // Any failure returns an empty string, and the error text is dropped.
    if (!admin.Open(AddressOf("postgres"), &error)) return {};
    // A name the test chose, never one from outside: identifiers cannot be parameters.
    admin.Run(("DROP DATABASE IF EXISTS " + name).c_str(), {}, nullptr);
    // template0 yields an empty database whose encoding may be chosen freely.
    if (!admin.Run(("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'").c_str(), {}, &error)) return {};
    return AddressOf(name);
}

}  // namespace velmora::server::testing
