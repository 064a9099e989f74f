/*
 * Lets generate and import write into a PostgreSQL store. RunIntoStore removes --store from the
 * words and, when it is absent, runs the command on the user's file unchanged. Otherwise it opens
 * and migrates the store and makes a scratch folder. For import it copies the store's catalogue
 * into that folder, runs the command with --db pointing at the copy, and then replaces the store's
 * catalogue with the copy. Exit code 2 marks misused options and 1 marks a failure; a nonzero code
 * from the command is returned as it is.
 */
#include "commands/storecommands.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <optional>

#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"
#include "store/pgcatalogue.h"
#include "store/pgconnection.h"
#include "store/pgschema.h"

namespace velmora::server {

namespace {

using CommandFunction = std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&)>;

// A private folder under the system's temporary folder, removed with its owner.
class ScratchFolder final {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-store-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place; on failure m_path stays empty, which callers check
        // through Path().
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Takes `--store URL` (or `--store=URL`) out of `args`; the URL, or nullopt when absent.
std::optional<std::string> TakeStoreOption(std::vector<std::string>& args) {
    std::optional<std::string> store;
    // The index is not advanced after an erase, and every occurrence is taken, so the last one
    // wins. A bare "--store" with no word after it stays in args.
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--store" && i + 1 < args.size()) {
            store = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else if (args[i].starts_with("--store=")) {
            // Eight is the length of "--store=".
            store = args[i].substr(8);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return store;
}

// Declared in the command's own parser so that its help lists it; RunIntoStore has already
// taken it out of the words by the time the command parses them.
void AddStoreOption(CLI::App& app) {
    app.add_option_function<std::string>(
           "--store", [](const std::string&) {},
           "A PostgreSQL store (postgresql://...) to write the catalogue into, instead of the --db file")
        ->type_name("URL");
}

bool HasOption(const std::vector<std::string>& args, const std::string& name) {
    for (const std::string& a : args) {
        // Matches "--db" and "--db=FILE", but not a longer option that only shares the prefix.
        if (a == name || a.starts_with(name + "=")) return true;
    }
    return false;
}

// `local` runs the command on the user's own file; `run` on the copy that goes into the store.
int RunIntoStore(const char* command, const CommandFunction& local, const CommandFunction& run, bool startFromStore,
                 std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    const std::optional<std::string> address = TakeStoreOption(args);
    if (!address) return local(args, out, err);
    if (!IsPostgresAddress(*address)) {
        err << command << ": --store must be a postgresql:// address\n";
        return 2;
    }
    // --db is refused because the command's --db is set to the scratch copy below.
    if (HasOption(args, "--db")) {
        err << command << ": --store and --db exclude each other\n";
        return 2;
    }
    std::string error;
    PgConnection store;
    if (!store.Open(*address, &error) || !MigratePostgresStore(store, &error)) {
        err << command << ": " << error << '\n';
        return 1;
    }
    ScratchFolder scratch;
    if (scratch.Path().empty()) {
        err << command << ": cannot make a temporary folder\n";
        return 1;
    }
    const std::filesystem::path copy = scratch.Path() / "catalogue.db";
    std::optional<std::string> readAt;
    // Only import starts from the store's current catalogue; generate builds the copy from
    // nothing.
    if (startFromStore) {
        readAt = CopyCatalogueFromPostgres(store, copy, &error);
        if (!readAt) {
            err << command << ": " << error << '\n';
            return 1;
        }
    }
    // Appended last, so the command reads and writes the scratch copy instead of any user file.
    args.push_back("--db");
    args.push_back(copy.string());
    // A failing command leaves the store untouched.
    if (const int code = run(args, out, err); code != 0) return code;

    // Declared after scratch, so it is closed before the folder is removed.
    catalogue::Database db;
    std::optional<std::string> version;
    // If the copy cannot be opened, version stays nullopt and the open error is reported.
    if (db.Open(copy.string(), SQLITE_OPEN_READONLY, &error)) {
        // readAt, the version the copy was read at (nullopt for generate), is passed along with
        // the new catalogue.
        version = ReplaceCatalogueInPostgres(store, db.Get(), readAt, &error);
    }
    if (!version) {
        err << command << ": " << error << '\n';
        return 1;
    }
    // The address is printed through WithoutPassword.
    out << "catalogue version " << *version << " stored in " << WithoutPassword(*address) << '\n';
    return 0;
}

}  // namespace

int RunGenerateIntoStore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                         const catalogue::AfterGenerate& afterLocalGenerate) {
    // Only the run on the user's file gets the afterLocalGenerate hook; the copy written into the
    // store runs with none.
    const auto local = [&afterLocalGenerate](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
        return catalogue::RunGenerateCommand(a, o, e, afterLocalGenerate, &AddStoreOption);
    };
    const auto intoCopy = [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
        return catalogue::RunGenerateCommand(a, o, e, {}, &AddStoreOption);
    };
    return RunIntoStore("generate", local, intoCopy, false, args, out, err);
}

int RunImportIntoStore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto import = [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
        return catalogue::RunImportCommand(a, o, e, &AddStoreOption);
    };
    // The same command runs in both cases, and true makes the store's catalogue the starting
    // point.
    return RunIntoStore("import", import, import, true, args, out, err);
}

}  // namespace velmora::server
