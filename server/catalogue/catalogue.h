#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

struct sqlite3;

namespace velmora::server::catalogue {

// Creates the catalogue tables, their indexes and the title search index when they are
// missing and records the schema version; running it on a database that has them changes
// nothing.
bool CreateSchema(sqlite3* db, std::string* error);

// False (the reason on `error`) for a file whose schema is newer than this program knows: a
// newer program may have changed the tables in ways this one would write wrongly. A file
// without a schema version yet passes.
bool SchemaVersionIsKnown(sqlite3* db, std::string* error);

// The state of a catalogue's items and categories, apart from anything else its file holds
// (the service's statistics): the catalogue's own random id, a count every write to those
// tables moves on, and their definitions.
struct CatalogueRevision {
    std::string id;
    std::int64_t count = 0;
    std::string definitions;
};

// nullopt for a catalogue whose schema does not count its writes (one made before it did,
// or whose counting triggers were dropped): only the file as a whole tells its state then.
std::optional<CatalogueRevision> ReadCatalogueRevision(sqlite3* db);

// The catalogue's version: a number in the meta table that every new catalogue (an import, a
// generated one) raises, so that running services notice a new catalogue by one small read
// instead of comparing the catalogue itself. 0 for a catalogue that never had one; nullopt
// when the database cannot be read.
std::optional<std::int64_t> ReadCatalogueVersion(sqlite3* db);
// Raises the catalogue version by one, inside the caller's transaction so that the new
// version and the new rows become visible together.
bool BumpCatalogueVersion(sqlite3* db, std::string* error);

struct GenerateOptions {
    std::int64_t items = 100000;
    std::uint64_t seed = 1;
    std::string dbPath;
};

// Builds a demo catalogue into `dbPath`. The database is written to `dbPath` + ".tmp" and
// renamed over `dbPath` only when complete, so a failed or interrupted run never replaces
// a working catalogue. The same options always give the same catalogue content.
bool GenerateCatalogue(const GenerateOptions& options,
                       const std::function<void(std::int64_t done, std::int64_t total)>& progress, std::string* error);

// What runs on a catalogue just generated, before the command reports success; false (its
// reason written to `err`) fails the command.
using AfterGenerate = std::function<bool(const std::string& dbPath, std::ostream& out, std::ostream& err)>;

// Options a caller that wraps a command declares in the command's own parser, so that its
// help lists them (a wrapper that takes them out of the words before the command runs).
using MoreOptions = std::function<void(CLI::App& app)>;

// `generate --items N --seed S --db FILE`; the leading "generate" word may be present or not.
int RunGenerateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       const AfterGenerate& afterGenerate = {}, const MoreOptions& moreOptions = {});

// `import FILE --db FILE`; the leading "import" word may be present or not.
int RunImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const MoreOptions& moreOptions = {});

}  // namespace velmora::server::catalogue
