/*
 * Runs the generate and import subcommands. Each builds a CLI11 app with its options, parses the
 * words after the command name, and makes the default database folder when --db was not given. It
 * then calls into the catalogue code and reports to out and err. Both return an exit code:
 * whatever the parser returns when it stops early, 1 on failure and 0 on success. moreOptions lets
 * a caller add options before parsing, and afterGenerate runs only once a generated catalogue is
 * written.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/cataloguefile.h"
#include "catalogue/productimport.h"
#include "catalogue/sqlitehandle.h"
#include "cmdline/commandline.h"

namespace velmora::server::catalogue {

namespace {

// The words after the command's name, which callers may pass or leave out.
std::vector<std::string> AfterCommandWord(const std::vector<std::string>& args, const char* command) {
    // Skips the first word only when it equals the command, so both {"generate","--items","5"} and
    // {"--items","5"} yield {"--items","5"}; an empty list stays empty.
    return {args.begin() + (!args.empty() && args[0] == command ? 1 : 0), args.end()};
}

}  // namespace

int RunGenerateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       const AfterGenerate& afterGenerate, const MoreOptions& moreOptions) {
    GenerateOptions options;
    CLI::App app{"Writes a generated demo catalogue into a new database.", "velmora-service generate"};
    cmdline::ApplyConventions(app);
    app.add_option("--items", options.items, "How many items to make (default " + std::to_string(options.items) + ")")
        ->type_name("N");
    app.add_option("--seed", options.seed,
                   "The seed; the same seed gives the same catalogue (default " + std::to_string(options.seed) + ")")
        ->type_name("S")
        ->check(CLI::NonNegativeNumber.description(""));
    AddCatalogueOption(app, options.dbPath, "The database to write; an existing catalogue there is replaced");
    if (moreOptions) moreOptions(app);
    if (const auto code = cmdline::Parse(app, AfterCommandWord(args, "generate"), out, err)) {
        return *code;
    }
    // app.count is zero only when --db was absent, so only the default path gets its folder made;
    // a path typed by hand must already have one.
    if (std::string error; app.count("--db") == 0 && !MakeCatalogueFolder(options.dbPath, &error)) {
        err << "generate: " << error << '\n';
        return 1;
    }
    out << "generating " << options.items << " items (seed " << options.seed << ") into " << options.dbPath << '\n';
    std::int64_t lastTenth = 0;
    const auto progress = [&](std::int64_t done, std::int64_t total) {
        // Which tenth of the run is done: 350000 of 1000000 gives 3. A line is printed only when
        // this rises or the run is complete, so at most about eleven lines appear.
        const std::int64_t tenth = done * 10 / total;
        if (tenth > lastTenth || done == total) {
            lastTenth = tenth;
            out << "  " << done << " / " << total << " items\n" << std::flush;
        }
    };
    std::string error;
    if (!GenerateCatalogue(options, progress, &error)) {
        err << "generate: " << error << '\n';
        return 1;
    }
    out << "catalogue written to " << options.dbPath << '\n';
    // A failing afterGenerate makes the command fail even though the catalogue file has already
    // been written.
    if (afterGenerate && !afterGenerate(options.dbPath, out, err)) {
        return 1;
    }
    return 0;
}

int RunImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const MoreOptions& moreOptions) {
    std::string listPath;
    std::string dbPath;
    CLI::App app{"Imports a product list (.xls, or CSV in UTF-8 or GBK) into the database in one transaction.",
                 "velmora-service import"};
    cmdline::ApplyConventions(app);
    app.add_option("list", listPath, "The product list")->type_name("LIST")->required()->check(cmdline::NonEmpty());
    AddCatalogueOption(app, dbPath, "The database to import into; made when missing");
    if (moreOptions) moreOptions(app);
    if (const auto code = cmdline::Parse(app, AfterCommandWord(args, "import"), out, err)) {
        return *code;
    }
    if (std::string error; app.count("--db") == 0 && !MakeCatalogueFolder(dbPath, &error)) {
        err << "import: " << error << '\n';
        return 1;
    }
    Database db;
    std::string error;
    // SQLITE_OPEN_CREATE lets import start a catalogue in a database that does not exist yet.
    if (!db.Open(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) {
        err << "import: " << error << '\n';
        return 1;
    }
    // A running service may be reading the catalogue; wait for it rather than fail at once.
    sqlite3_busy_timeout(db.Get(), 10000);
    // The whole list goes in as one transaction; a bigger page cache keeps its pages out of
    // the rollback journal until the commit.
    db.Exec("PRAGMA cache_size=-131072", nullptr);
    ImportSummary summary;
    // err is passed in as well as error, so the importer can write to it while it runs; summary is
    // read only after a successful import.
    if (!ImportProductList(db.Get(), listPath, err, &summary, &error)) {
        err << "import: " << error << "; nothing was imported\n";
        return 1;
    }
    out << "imported " << summary.imported << " items from " << listPath;
    if (summary.skipped > 0) {
        out << ", skipped " << summary.skipped << " bad row(s)";
    }
    if (summary.newCategories > 0) {
        // Picks "category" or "categories" from the count, so 1 reads "1 new category" and 3 reads
        // "3 new categories".
        out << ", added " << summary.newCategories << " new categor" << (summary.newCategories == 1 ? "y" : "ies");
    }
    out << '\n';
    return 0;
}

}  // namespace velmora::server::catalogue
