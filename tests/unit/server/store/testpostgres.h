#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::server::testing {

// A PostgreSQL server of its own, started from a fresh data folder under the temporary
// folder and listening only on a unix socket there, stopped and removed with its owner.
// PostgreSQL refuses to run as root, so under root (as CI runs) the folder is handed to
// `nobody` and the server runs as that user.
class TestPostgres final {
public:
    // The folder of initdb and pg_ctl, nullopt when PostgreSQL is not installed.
    static std::optional<std::filesystem::path> FindBinaries();

    TestPostgres();
    ~TestPostgres();
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;

    bool Running() const { return m_running; }
    // Why it is not running.
    const std::string& Failure() const { return m_failure; }
    // A postgresql:// address of a new, empty database `name`.
    std::string CreateDatabase(const std::string& name);
    std::string AddressOf(const std::string& database) const;

private:
    bool RunAsServerUser(const std::vector<std::string>& args);

    std::filesystem::path m_bin;
    std::filesystem::path m_root;
    bool m_asNobody = false;
    bool m_running = false;
    std::string m_failure;
};

}  // namespace velmora::server::testing
