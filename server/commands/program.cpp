#include "commands/program.h"

#include <exception>

#include "cmdline/commandline.h"
#include "commands/publishcommand.h"
#include "commands/servecommand.h"

#ifdef VELMORA_HAVE_CATALOGUE
#include <sqlite3.h>

#include <filesystem>

#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"
#include "commands/storecommands.h"
#include "index/catalogueindex.h"
#include "index/indexsnapshot.h"
#endif

namespace velmora::server {

namespace {

#ifdef VELMORA_HAVE_CATALOGUE
// Builds the new catalogue's index once, which saves it beside the catalogue, so that the
// first start reads it instead of spending seconds building it.
bool SaveIndexOf(const std::string& dbPath, std::ostream& out, std::ostream& err) {
    catalogue::Database db;
    std::string error;
    if (!db.Open(dbPath, SQLITE_OPEN_READONLY, &error) || !CatalogueIndex::Load(db.Get(), &error)) {
        err << "generate: cannot index the catalogue: " << error << '\n';
        return false;
    }
    const std::filesystem::path snapshot = index::SnapshotPathFor(dbPath);
    std::error_code ec;
    if (!std::filesystem::exists(snapshot, ec)) {
        // Only the first start pays for it then; the catalogue itself is whole.
        out << "the index could not be saved beside the catalogue; the first start will build it\n";
        return true;
    }
    out << "index saved to " << snapshot.string() << '\n';
    return true;
}

int RunGenerateAndIndex(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunGenerateIntoStore(args, out, err, &SaveIndexOf);
}
#endif

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App program{"The reference catalogue service of the Velmora client.", "velmora-service"};
    cmdline::ApplyConventions(program);
    program.footer("velmora-service COMMAND --help lists the options of a command.");
    const auto with = [&out, &err](int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&)) {
        return [run, &out, &err](const std::vector<std::string>& rest) { return run(rest, out, err); };
    };
    const std::vector<cmdline::Subcommand> commands = {
        {"serve", "Serve the catalogue over HTTP", with(&RunServeCommand)},
#ifdef VELMORA_HAVE_CATALOGUE
        {"generate", "Write a generated demo catalogue (--db FILE or --store URL)", with(&RunGenerateAndIndex)},
        {"import", "Import a product list into the catalogue (--db FILE or --store URL)", with(&RunImportIntoStore)},
#endif
        {"publish", "Make a signed package the announced release", with(&RunPublishCommand)},
    };
    return cmdline::RunSubcommands(program, commands, args, out, err);
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The commands report the failures they expect themselves; anything else that escapes
    // still ends the program with a line that says why and a failure status, not an abort.
    try {
        return RunCommand(args, out, err);
    } catch (const std::exception& e) {
        err << "velmora-service: " << e.what() << "\n";
    } catch (...) {
        err << "velmora-service: unexpected error\n";
    }
    return 1;
}

}  // namespace velmora::server
