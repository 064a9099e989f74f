#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server {

// One parameter of a statement: text, or NULL.
using PgParam = std::optional<std::string>;

// A statement's result, cleared with its owner.
class PgResult final {
public:
    PgResult() = default;
    explicit PgResult(PGresult* result) : m_result(result, PQclear) {}

    // Whether the statement ran: a command, or rows (none or several).
    bool Ok() const;
    int Rows() const { return m_result ? PQntuples(m_result.get()) : 0; }
    std::string_view Text(int row, int column) const;
    bool IsNull(int row, int column) const;
    std::int64_t Int(int row, int column) const;
    // How many rows the command touched (an INSERT ... ON CONFLICT DO NOTHING that did nothing: 0).
    std::int64_t Affected() const;
    std::string Error() const;

private:
    std::shared_ptr<PGresult> m_result;
};

// A connection to PostgreSQL, closed with its owner. Every statement that carries a value
// takes it as a parameter: no value is ever spliced into SQL text.
class PgConnection final {
public:
    // How long a connection waits for the server when the address names no connect_timeout.
    static constexpr int kDefaultConnectTimeoutSeconds = 10;

    PgConnection() = default;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // `conninfo` is a postgresql:// address or key=value pairs. A server that does not answer
    // fails the connection after the address's connect_timeout, kDefaultConnectTimeoutSeconds
    // when it names none.
    bool Open(const std::string& conninfo, std::string* error);
    bool IsOpen() const { return m_conn != nullptr; }
    // Whether the server is still there; reconnects once when it is not.
    bool EnsureOpen(std::string* error);

    PgResult Exec(const char* sql, const std::vector<PgParam>& params = {});
    // Runs a statement, false with the reason on `error` when it fails.
    bool Run(const char* sql, const std::vector<PgParam>& params, std::string* error);
    // Streams the rows of a query one at a time, so a table of a million rows never sits in
    // memory whole. `row` answers false to stop; false when the query fails.
    bool ForEachRow(const char* sql, const std::vector<PgParam>& params,
                    const std::function<bool(const PgResult& row)>& each, std::string* error);

    std::string LastError() const;

private:
    struct Closer {
        void operator()(PGconn* conn) const { PQfinish(conn); }
    };
    std::string m_conninfo;
    std::unique_ptr<PGconn, Closer> m_conn;
};

// A transaction rolled back with its owner unless committed.
class PgTransaction final {
public:
    explicit PgTransaction(PgConnection& connection) : m_connection(connection) {}
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

    bool Begin(const char* begin, std::string* error);
    bool Commit(std::string* error);

private:
    PgConnection& m_connection;
    bool m_open = false;
};

// Whether `text` names a PostgreSQL store (a postgresql:// or postgres:// address).
bool IsPostgresAddress(std::string_view text);

// The address with any password replaced, for logs.
std::string WithoutPassword(const std::string& address);

}  // namespace velmora::server
