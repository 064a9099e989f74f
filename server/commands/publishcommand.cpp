/*
 * Implements the publish command. It parses and checks the version and package name, reads the
 * package up to the client's size cap, and verifies its signature against the expected product,
 * version and name. It then copies the package into the releases folder and inserts a row into the
 * releases table. The row goes into the local SQLite catalogue file (--db) or, with --store, into
 * a PostgreSQL store; the store needs --releases-dir because there is no database file to put the
 * folder beside. Each runtime failure prints one line on err and returns 1, while bad arguments go
 * through the usage error path.
 */
#include "commands/publishcommand.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "catalogue/cataloguefile.h"
#include "catalogue/sqlitehandle.h"
#include "cmdline/commandline.h"
#include "platform/fileio.h"
#include "stats/statsstore.h"
#include "store/pgconnection.h"
#include "store/pgschema.h"
#include "update/entryname.h"
#include "update/packagesignature.h"
#include "update/updatesettings.h"

#ifndef VELMORA_UPDATE_PUBLIC_KEY
#define VELMORA_UPDATE_PUBLIC_KEY ""
#endif

namespace velmora::server {
namespace {

struct PublishSettings {
    std::string version;
    std::string name;
    std::string file;
    std::string dbPath;
    std::string store;
    std::string releasesDir;
    // Defaults to the key compiled in through VELMORA_UPDATE_PUBLIC_KEY; --public-key overrides
    // it.
    std::string publicKey = VELMORA_UPDATE_PUBLIC_KEY;
};

void AddPublishOptions(CLI::App& app, PublishSettings& s) {
    app.add_option("--version", s.version, "The version the check-in announces, e.g. v1.1")->type_name("V")->required();
    app.add_option("--package", s.name, "The package name announced; the client saves the download under it")
        ->type_name("NAME")
        ->required();
    app.add_option("--file", s.file, "The signed package to publish")->type_name("PACKAGE.zip")->required();
    catalogue::AddCatalogueOption(app, s.dbPath, "The catalogue database");
    app.add_option("--store", s.store,
                   "A PostgreSQL store (postgresql://...) to record the release in, instead of --db")
        ->type_name("URL")
        ->check(CLI::Validator(
            [](std::string& url) {
                // A CLI11 validator passes on an empty string and fails with any other string,
                // which becomes the message.
                return IsPostgresAddress(url) ? std::string() : std::string("must be a postgresql:// address");
            },
            ""));
    app.add_option(
           "--releases-dir", s.releasesDir,
           "The folder the instances serve under releases/ (default releases/ beside --db; needed with --store)")
        ->type_name("DIR");
    app.add_option("--public-key", s.publicKey,
                   "The Ed25519 public key the package must be signed with (default the client's built-in key)")
        ->type_name("HEX");
}

// The check-in reply is split at line ends and at quotes, so a value holding one could not
// be announced as it is.
bool AnnounceableValue(const std::string& value) {
    // For example, "v1.1" passes, while "", "v1.1\n" and "v'1" fail.
    return !value.empty() && value.find_first_of("\r\n'\"") == std::string::npos;
}

bool RecordRelease(const std::string& dbPath, const std::string& version, const std::string& name, std::string* error) {
    catalogue::Database database;
    // The file is opened read-write without create, so it must already exist; RunPublishCommand
    // checks that first.
    if (!database.Open(dbPath, SQLITE_OPEN_READWRITE, error)) return false;
    // A running service reads the table at every check-in; this waits out its brief locks.
    sqlite3_busy_timeout(database.Get(), 5000);
    if (!CreateServiceTables(database.Get(), error)) return false;
    catalogue::Statement st;
    // No error pointer is passed, so the message is read from the connection with sqlite3_errmsg.
    if (!st.Prepare(database.Get(),
                    "INSERT INTO releases(version, package_name, file_name, published_at) VALUES(?, ?, ?, ?)",
                    nullptr)) {
        *error = sqlite3_errmsg(database.Get());
        return false;
    }
    // Seconds since the Unix epoch, stored as published_at.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    st.BindText(1, version);
    st.BindText(2, name);
    // The file name equals the package name because the package is written under that name in the
    // releases folder.
    st.BindText(3, name);
    st.BindInt(4, static_cast<std::int64_t>(now));
    // An insert finishes with SQLITE_DONE; any other result fails, including SQLITE_BUSY once the
    // 5 second wait has run out.
    if (st.Step() != SQLITE_DONE) {
        *error = std::string("cannot record the release: ") + sqlite3_errmsg(database.Get());
        return false;
    }
    return true;
}

// The release in a shared store: every instance's next check-in announces it.
bool RecordReleaseInStore(const std::string& address, const std::string& version, const std::string& name,
                          std::string* error) {
    PgConnection store;
    // Short-circuiting runs the migration only on an opened connection, and error holds whichever
    // step failed.
    if (!store.Open(address, error) || !MigratePostgresStore(store, error)) return false;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // $2 fills both package_name and file_name, and the time is passed as decimal text.
    return store.Run("INSERT INTO releases(version, package_name, file_name, published_at) VALUES($1, $2, $2, $3)",
                     {version, name, std::to_string(now)}, error);
}

}  // namespace

int RunPublishCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    PublishSettings settings;
    CLI::App app{"Checks a signed package and makes it the release the check-in announces.", "velmora-service publish"};
    cmdline::ApplyConventions(app);
    AddPublishOptions(app, settings);
    // A value here means parsing has already settled the exit status.
    if (const auto code = cmdline::Parse(app, args, out, err)) {
        return *code;
    }
    const std::string& version = settings.version;
    const std::string& name = settings.name;
    if (!AnnounceableValue(version)) {
        return cmdline::UsageError(app, "the version must be non-empty and hold no line break or quote", err);
    }
    // The name must pass both checks; when BareNameProblem gives a reason, it is appended in
    // parentheses.
    if (auto problem = update::BareNameProblem(name); problem || !AnnounceableValue(name)) {
        return cmdline::UsageError(app,
                                   "the package name must be a bare file name without line breaks or quotes" +
                                       (problem ? " (" + *problem + ")" : std::string()),
                                   err);
    }
    const std::string& dbPath = settings.dbPath;
    std::error_code ec;
    // Without a database file there is no default folder to derive, so the store needs the folder
    // named.
    if (!settings.store.empty() && settings.releasesDir.empty()) {
        return cmdline::UsageError(app, "--store needs --releases-dir, the folder the instances serve", err);
    }
    // Only the local database is checked here; with --store, dbPath is never used.
    if (settings.store.empty() && !std::filesystem::is_regular_file(dbPath, ec)) {
        err << "velmora-service publish: " << dbPath << " does not exist (serve or generate makes it)\n";
        return 1;
    }

    // The client refuses anything larger, so publishing it would only announce a failure.
    std::string error;
    // The cap comes from default-constructed UpdateSettings, so an oversized file fails here
    // before it is verified.
    const auto package = platform::ReadFileCapped(settings.file, update::UpdateSettings{}.max_package_bytes, &error);
    if (!package) {
        err << "velmora-service publish: " << error << "\n";
        return 1;
    }
    // The signature must cover these same three values, so a package signed for another version or
    // name is refused.
    const update::PackageStatement expected{update::UpdateSettings{}.product, version, name};
    if (auto problem = update::PackageProblem(*package, settings.publicKey, expected)) {
        err << "velmora-service publish: " << settings.file << " is not genuine: " << *problem << "\n";
        return 1;
    }

    // The same folder that `serve` offers under releases/.
    const std::filesystem::path releases = settings.releasesDir.empty()
                                               ? std::filesystem::absolute(dbPath, ec).parent_path() / "releases"
                                               : std::filesystem::absolute(settings.releasesDir, ec);
    // Errors are kept in ec and not checked; a folder that could not be made shows up as a failed
    // write below.
    std::filesystem::create_directories(releases, ec);
    // The package is in place before its row is inserted, so an announcement read right after the
    // insert finds its file. If recording fails, the file stays written but is not announced.
    if (!platform::WriteFileReplacing(releases / name, *package, 0644, &error)) {
        err << "velmora-service publish: " << error << "\n";
        return 1;
    }
    const bool recorded = settings.store.empty() ? RecordRelease(dbPath, version, name, &error)
                                                 : RecordReleaseInStore(settings.store, version, name, &error);
    if (!recorded) {
        err << "velmora-service publish: " << error << "\n";
        return 1;
    }
    out << "velmora-service: published version " << version << " as " << (releases / name).string()
        << "; the check-in announces it\n";
    return 0;
}

}  // namespace velmora::server
