#include "store/pgconnection.h"

#include <charconv>

namespace velmora::server {

bool PgResult::Ok() const {
    if (!m_result) return false;
    const ExecStatusType status = PQresultStatus(m_result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE;
}

std::string_view PgResult::Text(int row, int column) const {
    return {PQgetvalue(m_result.get(), row, column),
            static_cast<std::size_t>(PQgetlength(m_result.get(), row, column))};
}

bool PgResult::IsNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column) != 0; }

std::int64_t PgResult::Int(int row, int column) const {
    const std::string_view text = Text(row, column);
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::int64_t PgResult::Affected() const {
    if (!m_result) return 0;
    const char* tuples = PQcmdTuples(m_result.get());
    std::int64_t value = 0;
    std::from_chars(tuples, tuples + std::char_traits<char>::length(tuples), value);
    return value;
}

std::string PgResult::Error() const {
    if (!m_result) return "no result";
    return PQresultErrorMessage(m_result.get());
}

bool PgConnection::Open(const std::string& conninfo, std::string* error) {
    m_conninfo = conninfo;
    // libpq waits for a server that does not answer without end unless told otherwise: a
    // default time-out first, so that one the address names, expanded after it, wins.
    const std::string timeout = std::to_string(kDefaultConnectTimeoutSeconds);
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {timeout.c_str(), conninfo.c_str(), nullptr};
    m_conn.reset(PQconnectdbParams(keywords, values, 1));
    if (!m_conn || PQstatus(m_conn.get()) != CONNECTION_OK) {
        if (error) *error = "cannot connect to the store: " + LastError();
        m_conn.reset();
        return false;
    }
    // Notices ("relation already exists, skipping") are expected, not worth a line on stderr.
    PQsetNoticeProcessor(
        m_conn.get(), [](void*, const char*) {}, nullptr);
    // Replies compare texts as bytes, whatever the server's locale.
    PgResult(PQexec(m_conn.get(), "SET client_encoding = 'UTF8'"));
    return true;
}

bool PgConnection::EnsureOpen(std::string* error) {
    if (m_conn && PQstatus(m_conn.get()) == CONNECTION_OK) return true;
    if (m_conn) PQreset(m_conn.get());
    if (m_conn && PQstatus(m_conn.get()) == CONNECTION_OK) return true;
    return Open(m_conninfo, error);
}

namespace {

struct ParamArrays {
    explicit ParamArrays(const std::vector<PgParam>& params) {
        values.reserve(params.size());
        for (const PgParam& p : params) values.push_back(p ? p->c_str() : nullptr);
    }
    std::vector<const char*> values;
};

}  // namespace

PgResult PgConnection::Exec(const char* sql, const std::vector<PgParam>& params) {
    if (!m_conn) return {};
    // Without values, a script of several statements (a migration) runs as it is.
    if (params.empty()) return PgResult(PQexec(m_conn.get(), sql));
    const ParamArrays arrays(params);
    return PgResult(PQexecParams(m_conn.get(), sql, static_cast<int>(params.size()), nullptr, arrays.values.data(),
                                 nullptr, nullptr, 0));
}

bool PgConnection::Run(const char* sql, const std::vector<PgParam>& params, std::string* error) {
    const PgResult result = Exec(sql, params);
    if (result.Ok()) return true;
    if (error) *error = m_conn ? result.Error() : "not connected";
    return false;
}

bool PgConnection::ForEachRow(const char* sql, const std::vector<PgParam>& params,
                              const std::function<bool(const PgResult& row)>& each, std::string* error) {
    if (!m_conn) {
        if (error) *error = "not connected";
        return false;
    }
    const ParamArrays arrays(params);
    if (!PQsendQueryParams(m_conn.get(), sql, static_cast<int>(params.size()), nullptr, arrays.values.data(), nullptr,
                           nullptr, 0) ||
        !PQsetSingleRowMode(m_conn.get())) {
        if (error) *error = LastError();
        return false;
    }
    bool ok = true;
    bool stopped = false;
    // Every result is read, also after a stop or a failure, so the connection is ready for
    // the next statement.
    while (PGresult* raw = PQgetResult(m_conn.get())) {
        const PgResult result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE) {
            if (!stopped && ok && !each(result)) stopped = true;
        } else if (status != PGRES_TUPLES_OK) {
            if (ok && error) *error = result.Error();
            ok = false;
        }
    }
    if (stopped && ok && error) *error = "stopped";
    return ok && !stopped;
}

std::string PgConnection::LastError() const {
    if (!m_conn) return "not connected";
    std::string message = PQerrorMessage(m_conn.get());
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

PgTransaction::~PgTransaction() {
    if (m_open) m_connection.Exec("ROLLBACK");
}

bool PgTransaction::Begin(const char* begin, std::string* error) {
    m_open = m_connection.Run(begin, {}, error);
    return m_open;
}

bool PgTransaction::Commit(std::string* error) {
    m_open = false;
    return m_connection.Run("COMMIT", {}, error);
}

bool IsPostgresAddress(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::string WithoutPassword(const std::string& address) {
    // postgresql://user:password@host/...: the password is between the first ':' after the
    // scheme and the '@'.
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) return address;
    const std::size_t at = address.find('@', scheme + 3);
    if (at == std::string::npos) return address;
    const std::size_t colon = address.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return address;
    return address.substr(0, colon + 1) + "***" + address.substr(at);
}

}  // namespace velmora::server
