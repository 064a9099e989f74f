#include "catalogue/schemadescription.h"

#include <algorithm>

namespace velmora::server::catalogue {

namespace {

using enum ColumnType;
using enum TableGroup;

constexpr Column Key(std::string_view name, ColumnType type) { return {name, type, true}; }
constexpr Column Required(std::string_view name, ColumnType type, std::string_view defaultValue = {}) {
    return {name, type, false, true, defaultValue};
}
constexpr Column Nullable(std::string_view name, ColumnType type) { return {name, type}; }

// ---- The tables both stores hold, as version 1 made them. A later version changes a table by
// a step of its own, never by editing these: a store made by an older program must end up with
// the same tables as a new one.

constexpr Column kMetaColumns[] = {Key("key", Text), Required("value", Text)};

constexpr Column kCategoryColumns[] = {
    Key("cid", Integer),
    Required("parent_cid", Integer, "0"),
    Required("name", Text),
    Required("is_parent", SmallInteger, "0"),
    Required("status", Text, "'normal'"),
    Required("sort_order", Integer, "0"),
};
constexpr TableDescription kCategories{"categories", kCategoryColumns};
constexpr IndexDescription kCategoriesByParent{"categories_by_parent", "categories", "parent_cid, sort_order, cid"};

// The service reads these columns as they are; adding one means a new schema version.
constexpr Column kItemColumns[] = {
    Key("num_iid", Integer),
    Required("title", Text),
    Required("nick", Text),
    Required("price_cents", Integer),
    Required("picture", Text, "''"),
    Required("detail_url", Text, "''"),
    Required("cid", Integer),
    Required("province", Text, "''"),
    Required("city", Text, "''"),
    Nullable("seller_credit_score", Integer),
    Required("guarantee", SmallInteger, "0"),
    Required("volume", Integer, "0"),
    Required("commission_rate", Integer, "0"),
    Required("commission_num", Integer, "0"),
    Required("commission_volume_cents", Integer, "0"),
    Required("shop_title", Text, "''"),
    Required("source_click_url", Text, "''"),
};
constexpr TableDescription kItems{"items", kItemColumns};
constexpr IndexDescription kItemsByCid{"items_by_cid", "items", "cid"};

constexpr Column kReleaseColumns[] = {
    Key("id", GeneratedId),
    Required("version", Text),
    Required("package_name", Text),
    Required("file_name", Text),
    Required("published_at", Integer, "0"),
};
constexpr TableDescription kReleases{"releases", kReleaseColumns};

// An item click has the item, a shop click the shop.
constexpr Column kClickColumns[] = {
    Key("id", GeneratedId), Required("pid", Text),   Nullable("num_iid", Integer),
    Nullable("shop", Text), Required("at", Integer),
};
constexpr TableDescription kClicks{"clicks", kClickColumns};
constexpr IndexDescription kClicksByPid{"clicks_by_pid", "clicks", "pid"};

constexpr Column kPageLoadColumns[] = {Key("id", GeneratedId), Required("pid", Text, "''"), Required("at", Integer)};
constexpr TableDescription kPageLoads{"page_loads", kPageLoadColumns};

// Kept with every event, so the statistics are read, never counted.
constexpr Column kPublisherCountColumns[] = {
    Key("pid", Text),
    Required("loads", Integer, "0"),
    Required("item_clicks", Integer, "0"),
    Required("shop_clicks", Integer, "0"),
};
constexpr TableDescription kPublisherCounts{"publisher_counts", kPublisherCountColumns, true};

// ---- What one store alone holds.

// SQLite: an older catalogue's full-text title table, which no query ever read (the service
// searches its own in-memory index), and the catalogue's identity and revision: together they
// tell this state of its items and categories from any other, also from those of a catalogue
// generated again in its place. Every write to the items and categories counts the revision
// up, whoever makes it, so the service can tell whether its saved index still holds them while
// the same file takes its statistics. The generator, writing a new file, switches them off:
// its new tables count.
constexpr std::string_view kSqliteCatalogueRevision = R"sql(
DROP TABLE IF EXISTS items_fts;
INSERT OR IGNORE INTO meta(key, value) VALUES('catalogue_id', lower(hex(randomblob(16))));
INSERT OR IGNORE INTO meta(key, value) VALUES('revision', 0);
CREATE TRIGGER IF NOT EXISTS items_revision_insert AFTER INSERT ON items
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS items_revision_update AFTER UPDATE ON items
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS items_revision_delete AFTER DELETE ON items
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS categories_revision_insert AFTER INSERT ON categories
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS categories_revision_update AFTER UPDATE ON categories
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS categories_revision_delete AFTER DELETE ON categories
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
)sql";

// SQLite: how far into the current file of pending events the database has taken them.
constexpr std::string_view kSqlitePendingStored =
    "CREATE TABLE IF NOT EXISTS pending_stored("
    " token TEXT PRIMARY KEY,"
    " bytes INTEGER NOT NULL) WITHOUT ROWID;";

// PostgreSQL: the statistics batches that make flushes from several instances idempotent, the
// catalogue's version that instances poll, and the store's identity that names their copies.
constexpr std::string_view kPostgresStatsBatches = R"sql(
CREATE TABLE stats_batches(
  instance TEXT NOT NULL,
  sequence BIGINT NOT NULL,
  events INTEGER NOT NULL,
  PRIMARY KEY(instance, sequence));
INSERT INTO meta(key, value) VALUES('catalogue_version', '0'), ('store_id', gen_random_uuid()::text);
)sql";

// PostgreSQL: the request ids of the clicks stored in the last hour or so, each claimed by the
// batch that stored its click, so that a copy of the click a balancer sent to another instance
// is not counted again. Pruned by age, hence the index on seen_at. A single SQLite file is only
// ever served by one instance, which never sees a click twice.
constexpr std::string_view kPostgresClickRequests = R"sql(
CREATE TABLE click_requests(
  request_id TEXT PRIMARY KEY,
  seen_at TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE INDEX click_requests_by_age ON click_requests(seen_at);
)sql";

constexpr SchemaStep Step(TableGroup group, const TableDescription& table) { return {group, {}, &table}; }
constexpr SchemaStep Step(TableGroup group, const IndexDescription& index, std::optional<Dialect> onlyIn = {}) {
    return {group, onlyIn, nullptr, &index};
}
constexpr SchemaStep Step(TableGroup group, Dialect onlyIn, std::string_view sql) {
    return {group, onlyIn, nullptr, nullptr, sql};
}

// ---- The versions.

constexpr SchemaStep kVersion1[] = {
    Step(Catalogue, kCategories),
    Step(Catalogue, kCategoriesByParent),
    Step(Catalogue, kItems),
    // A PostgreSQL catalogue is only ever copied out whole, into a SQLite file that has it.
    Step(Catalogue, kItemsByCid, Dialect::Sqlite),
    Step(Catalogue, Dialect::Sqlite, kSqliteCatalogueRevision),
    Step(Service, kReleases),
    Step(Service, kClicks),
    Step(Service, kClicksByPid),
    Step(Service, kPageLoads),
    Step(Service, kPublisherCounts),
    Step(Service, Dialect::Sqlite, kSqlitePendingStored),
    Step(Service, Dialect::Postgres, kPostgresStatsBatches),
};

// A new schema is a new entry at the end, its steps in an array of their own above (a step of
// one store alone is Step(Service, Dialect::Postgres, "CREATE TABLE ..."); the group matters to
// SQLite alone); entries already shipped never change. PostgreSQL runs a version's steps once,
// when its store is below it. SQLite runs its steps each time it makes a file's tables (SqliteSchemaSql), so they
// must make only what is missing: a SQLite step that alters a table (ADD COLUMN) needs its
// openers to run it once, by the version the file records, first.
constexpr SchemaStep kVersion2[] = {
    Step(Service, Dialect::Postgres, kPostgresClickRequests),
};

constexpr SchemaVersion kSchemaVersions[] = {
    {1, kVersion1},
    {2, kVersion2},
};

std::string_view TypeName(ColumnType type, Dialect dialect) {
    const bool sqlite = dialect == Dialect::Sqlite;
    switch (type) {
        case GeneratedId:
            return sqlite ? "INTEGER" : "BIGSERIAL";
        case Integer:
            return sqlite ? "INTEGER" : "BIGINT";
        case SmallInteger:
            return "INTEGER";
        case Text:
            return "TEXT";
    }
    return "TEXT";
}

std::string ColumnSql(const Column& column, Dialect dialect) {
    std::string sql(column.name);
    sql.append(" ").append(TypeName(column.type, dialect));
    if (column.primaryKey) sql += " PRIMARY KEY";
    if (column.notNull) sql += " NOT NULL";
    if (!column.defaultValue.empty()) sql.append(" DEFAULT ").append(column.defaultValue);
    return sql;
}

std::string_view IfMissing(Creation creation) { return creation == Creation::IfMissing ? "IF NOT EXISTS " : ""; }

}  // namespace

const TableDescription kMetaTable{"meta", kMetaColumns};

// One column a line: SQLite keeps the text as written, and a saved index is tied to the items'
// and categories' text, so this layout is the one catalogue files have always had.
std::string CreateTableSql(const TableDescription& table, Dialect dialect, Creation creation) {
    std::string sql = "CREATE TABLE ";
    sql.append(IfMissing(creation)).append(table.name).append("(");
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        sql.append(i == 0 ? "\n  " : ",\n  ").append(ColumnSql(table.columns[i], dialect));
    }
    sql += ")";
    if (table.withoutRowid && dialect == Dialect::Sqlite) sql += " WITHOUT ROWID";
    sql += ";\n";
    return sql;
}

std::string CreateIndexSql(const IndexDescription& index, Dialect /*dialect*/, Creation creation) {
    std::string sql = "CREATE INDEX ";
    sql.append(IfMissing(creation))
        .append(index.name)
        .append(" ON ")
        .append(index.table)
        .append("(")
        .append(index.columns)
        .append(");\n");
    return sql;
}

std::string SchemaStep::Sql(Dialect dialect) const {
    const Creation creation = dialect == Dialect::Sqlite ? Creation::IfMissing : Creation::New;
    if (table != nullptr) return CreateTableSql(*table, dialect, creation);
    if (index != nullptr) return CreateIndexSql(*index, dialect, creation);
    return std::string(sql);
}

std::string VersionSql(const SchemaVersion& version, Dialect dialect, std::optional<TableGroup> group) {
    std::string sql;
    for (const SchemaStep& step : version.steps) {
        if (step.AppliesTo(dialect) && (!group || step.group == *group)) sql += step.Sql(dialect);
    }
    return sql;
}

std::string SqliteSchemaSql(TableGroup group) {
    std::string sql;
    for (const SchemaVersion& version : kSchemaVersions) sql += VersionSql(version, Dialect::Sqlite, group);
    return sql;
}

std::span<const SchemaVersion> SchemaVersions() { return kSchemaVersions; }

int KnownSchemaVersion(Dialect dialect, std::span<const SchemaVersion> versions) {
    int known = 0;
    for (const SchemaVersion& version : versions) {
        if (std::any_of(version.steps.begin(), version.steps.end(),
                        [dialect](const SchemaStep& step) { return step.AppliesTo(dialect); })) {
            known = std::max(known, version.version);
        }
    }
    return known;
}

std::string NewerSchemaError(std::string_view what, std::int64_t stored, int known) {
    return std::string(what) + " schema version " + std::to_string(stored) + " is newer than this program knows (" +
           std::to_string(known) + "); use a newer velmora-service";
}

}  // namespace velmora::server::catalogue
