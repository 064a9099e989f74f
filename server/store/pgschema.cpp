#include "store/pgschema.h"

#include <iterator>

namespace velmora::server {

namespace {

struct Migration {
    int version;
    const char* sql;
};

// The same tables as a SQLite catalogue with the service's tables, in PostgreSQL's types,
// plus the statistics batches that make flushes from several instances idempotent. A new
// schema is a new entry at the end; entries already shipped never change.
constexpr Migration kMigrations[] = {
    {1, R"sql(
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
)sql"},
    // The request ids of the clicks stored in the last hour or so, each claimed by the batch
    // that stored its click, so that a copy of the click a balancer sent to another instance
    // is not counted again. Pruned by age, hence the index on seen_at.
    {2, R"sql(
CREATE TABLE click_requests(
  request_id TEXT PRIMARY KEY,
  seen_at TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE INDEX click_requests_by_age ON click_requests(seen_at);
)sql"},
};

}  // namespace

int KnownPostgresSchemaVersion() { return std::prev(std::end(kMigrations))->version; }

bool MigratePostgresStore(PgConnection& store, std::string* error) {
    PgTransaction transaction(store);
    if (!transaction.Begin("BEGIN", error)) return false;
    // Instances started together would otherwise race to create the same tables.
    if (!store.Run("SELECT pg_advisory_xact_lock(hashtext('velmora schema'))", {}, error) ||
        !store.Run("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)", {}, error)) {
        return false;
    }
    const PgResult current = store.Exec("SELECT value FROM meta WHERE key = 'schema_version'");
    if (!current.Ok()) {
        if (error) *error = current.Error();
        return false;
    }
    const std::int64_t version = current.Rows() > 0 ? current.Int(0, 0) : 0;
    const int known = KnownPostgresSchemaVersion();
    if (version > known) {
        if (error) {
            *error = "the store's schema version " + std::to_string(version) + " is newer than this program knows (" +
                     std::to_string(known) + "); use a newer velmora-service";
        }
        return false;
    }
    for (const Migration& migration : kMigrations) {
        if (migration.version <= version) continue;
        if (!store.Run(migration.sql, {}, error)) {
            if (error)
                *error =
                    "cannot bring the store to schema version " + std::to_string(migration.version) + ": " + *error;
            return false;
        }
    }
    if (version < known &&
        !store.Run("INSERT INTO meta(key, value) VALUES('schema_version', $1) ON CONFLICT(key) DO UPDATE SET value = "
                   "excluded.value",
                   {std::to_string(known)}, error)) {
        return false;
    }
    return transaction.Commit(error);
}

}  // namespace velmora::server
