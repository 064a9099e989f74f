#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The tables a catalogue store holds, described once for both stores (a SQLite file and a
// PostgreSQL database), and the versions that made them. Each store renders the description in
// its own words, so the two cannot drift apart.
namespace velmora::server::catalogue {

enum class Dialect { Sqlite, Postgres };

// What a column holds; each store has its own type names for it.
enum class ColumnType {
    GeneratedId,   // a 64-bit key the store numbers itself (INTEGER PRIMARY KEY / BIGSERIAL)
    Integer,       // 64-bit (INTEGER / BIGINT)
    SmallInteger,  // flags and small counts (INTEGER in both)
    Text,
};

struct Column {
    std::string_view name;
    ColumnType type;
    bool primaryKey = false;
    bool notNull = false;
    std::string_view defaultValue = {};  // an SQL literal; empty for none
};

struct TableDescription {
    std::string_view name;
    std::span<const Column> columns;
    // SQLite keeps the rows in the primary key's own tree; PostgreSQL has no such choice.
    bool withoutRowid = false;
};

struct IndexDescription {
    std::string_view name;
    std::string_view table;
    std::string_view columns;
};

// Whether a table already there is kept (IF NOT EXISTS) or an error.
enum class Creation { New, IfMissing };

std::string CreateTableSql(const TableDescription& table, Dialect dialect, Creation creation);
std::string CreateIndexSql(const IndexDescription& index, Dialect dialect, Creation creation);

// Holds the schema version, so each store makes it first, before it reads the version.
extern const TableDescription kMetaTable;

// SQLite makes a catalogue file's tables with the catalogue and the service's tables when a
// service or `publish` first opens the file; PostgreSQL makes all of them at once.
enum class TableGroup { Catalogue, Service };

// One step of a schema version: a described table or index, or SQL of one store alone.
struct SchemaStep {
    TableGroup group;
    std::optional<Dialect> onlyIn;  // nullopt: both stores
    const TableDescription* table = nullptr;
    const IndexDescription* index = nullptr;
    std::string_view sql = {};

    bool AppliesTo(Dialect dialect) const { return !onlyIn || *onlyIn == dialect; }
    // SQLite's statements keep what exists, PostgreSQL's make everything once.
    std::string Sql(Dialect dialect) const;
};

struct SchemaVersion {
    int version;
    std::span<const SchemaStep> steps;
};

// Every schema version, oldest first.
std::span<const SchemaVersion> SchemaVersions();

// The statements of a version's steps for `dialect`, in order: all of them, or those of `group`.
std::string VersionSql(const SchemaVersion& version, Dialect dialect, std::optional<TableGroup> group = std::nullopt);

// SQLite's statements for `group` from every version. A SQLite file gains the service's tables
// only when a service or `publish` first opens it, and files made before parts of a version
// (the revision triggers) lack them, so these run every time: on each import, generate or copy
// for the catalogue's tables, on each start of a service or `publish` for the service's. Every
// statement makes only what is missing.
std::string SqliteSchemaSql(TableGroup group);

// The newest version with a step for `dialect`: the one a store of that dialect records, and
// above which it refuses to open. A version that changes only the other store leaves it as it is.
int KnownSchemaVersion(Dialect dialect, std::span<const SchemaVersion> versions = SchemaVersions());

// The refusal of a store whose schema is newer than this program knows; `what` names the store
// ("the catalogue's", "the store's").
std::string NewerSchemaError(std::string_view what, std::int64_t stored, int known);

}  // namespace velmora::server::catalogue
