#pragma once

#include <string>

#include "store/pgconnection.h"

namespace velmora::server {

// The newest schema of a PostgreSQL store that this program knows.
int KnownPostgresSchemaVersion();

// Brings the store's tables up to the newest schema this program knows, one migration at a
// time in one transaction, and refuses (false, the reason on `error`) a store whose schema
// is newer: an older program must not write into tables it does not understand. Several
// instances starting at once take turns.
bool MigratePostgresStore(PgConnection& store, std::string* error);

}  // namespace velmora::server
