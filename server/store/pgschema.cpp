#include "store/pgschema.h"

#include "catalogue/schemadescription.h"

namespace velmora::server {

using catalogue::Dialect;

int KnownPostgresSchemaVersion() { return catalogue::KnownSchemaVersion(Dialect::Postgres); }

bool MigratePostgresStore(PgConnection& store, std::string* error) {
    PgTransaction transaction(store);
    if (!transaction.Begin("BEGIN", error)) return false;
    // Instances started together would otherwise race to create the same tables.
    const std::string createMeta =
        catalogue::CreateTableSql(catalogue::kMetaTable, Dialect::Postgres, catalogue::Creation::IfMissing);
    if (!store.Run("SELECT pg_advisory_xact_lock(hashtext('velmora schema'))", {}, error) ||
        !store.Run(createMeta.c_str(), {}, error)) {
        return false;
    }
    const PgResult current = store.Exec("SELECT value FROM meta WHERE key = 'schema_version'");
    if (!current.Ok()) {
        if (error) *error = current.Error();
        return false;
    }
    const std::int64_t stored = current.Rows() > 0 ? current.Int(0, 0) : 0;
    const int known = KnownPostgresSchemaVersion();
    if (stored > known) {
        if (error) *error = catalogue::NewerSchemaError("the store's", stored, known);
        return false;
    }
    for (const catalogue::SchemaVersion& version : catalogue::SchemaVersions()) {
        if (version.version <= stored) continue;
        const std::string sql = catalogue::VersionSql(version, Dialect::Postgres);
        if (!sql.empty() && !store.Run(sql.c_str(), {}, error)) {
            if (error)
                *error = "cannot bring the store to schema version " + std::to_string(version.version) + ": " + *error;
            return false;
        }
    }
    if (stored < known &&
        !store.Run("INSERT INTO meta(key, value) VALUES('schema_version', $1) ON CONFLICT(key) DO UPDATE SET value = "
                   "excluded.value",
                   {std::to_string(known)}, error)) {
        return false;
    }
    return transaction.Commit(error);
}

}  // namespace velmora::server
