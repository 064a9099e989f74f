#include "publishcommand.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "catalogue/sqlitehandle.h"
#include "platform/fileio.h"
#include "statsstore.h"
#include "update/entryname.h"
#include "update/packagesignature.h"
#include "update/updatesettings.h"

#ifndef VELMORA_UPDATE_PUBLIC_KEY
#define VELMORA_UPDATE_PUBLIC_KEY ""
#endif

namespace velmora::server {
namespace {

constexpr const char* kUsage =
    "usage: velmora-service publish --version V --package NAME --file PACKAGE.zip [--db FILE] [--public-key HEX]\n";

// The check-in reply is split at line ends and at quotes, so a value holding one could not
// be announced as it is.
bool AnnounceableValue(const std::string& value) {
    return !value.empty() && value.find_first_of("\r\n'\"") == std::string::npos;
}

bool RecordRelease(const std::string& dbPath, const std::string& version, const std::string& name, std::string* error) {
    catalogue::Database database;
    if (!database.Open(dbPath, SQLITE_OPEN_READWRITE, error)) return false;
    // A running service reads the table at every check-in; this waits out its brief locks.
    sqlite3_busy_timeout(database.Get(), 5000);
    if (!CreateServiceTables(database.Get(), error)) return false;
    catalogue::Statement st;
    if (!st.Prepare(database.Get(),
                    "INSERT INTO releases(version, package_name, file_name, published_at) VALUES(?, ?, ?, ?)",
                    nullptr)) {
        *error = sqlite3_errmsg(database.Get());
        return false;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    st.BindText(1, version);
    st.BindText(2, name);
    st.BindText(3, name);
    st.BindInt(4, static_cast<std::int64_t>(now));
    if (st.Step() != SQLITE_DONE) {
        *error = std::string("cannot record the release: ") + sqlite3_errmsg(database.Get());
        return false;
    }
    return true;
}

}  // namespace

int RunPublishCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::map<std::string, std::string> options{{"--db", "velmora-catalogue.db"},
                                               {"--public-key", VELMORA_UPDATE_PUBLIC_KEY}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool known =
            arg == "--version" || arg == "--package" || arg == "--file" || arg == "--db" || arg == "--public-key";
        if (!known || i + 1 >= args.size()) {
            err << "velmora-service publish: " << (known ? arg + " needs a value" : "unknown option " + arg) << "\n"
                << kUsage;
            return 2;
        }
        options[arg] = args[++i];
    }
    for (const char* required : {"--version", "--package", "--file"}) {
        if (!options.count(required)) {
            err << "velmora-service publish: " << required << " is required\n" << kUsage;
            return 2;
        }
    }
    const std::string& version = options["--version"];
    const std::string& name = options["--package"];
    if (!AnnounceableValue(version)) {
        err << "velmora-service publish: the version must be non-empty and hold no line break or quote\n";
        return 2;
    }
    if (auto problem = update::BareNameProblem(name); problem || !AnnounceableValue(name)) {
        err << "velmora-service publish: the package name must be a bare file name without line breaks or quotes"
            << (problem ? " (" + *problem + ")" : std::string()) << "\n";
        return 2;
    }
    const std::string& dbPath = options["--db"];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dbPath, ec)) {
        err << "velmora-service publish: " << dbPath << " does not exist (serve or generate makes it)\n";
        return 1;
    }

    // The client refuses anything larger, so publishing it would only announce a failure.
    std::string error;
    const auto package =
        platform::ReadFileCapped(options["--file"], update::UpdateSettings{}.max_package_bytes, &error);
    if (!package) {
        err << "velmora-service publish: " << error << "\n";
        return 1;
    }
    const update::PackageStatement expected{update::UpdateSettings{}.product, version, name};
    if (auto problem = update::PackageProblem(*package, options["--public-key"], expected)) {
        err << "velmora-service publish: " << options["--file"] << " is not genuine: " << *problem << "\n";
        return 1;
    }

    // The same folder that `serve` offers under releases/.
    const std::filesystem::path releases = std::filesystem::absolute(dbPath, ec).parent_path() / "releases";
    std::filesystem::create_directories(releases, ec);
    if (!platform::WriteFileReplacing(releases / name, *package, 0644, &error)) {
        err << "velmora-service publish: " << error << "\n";
        return 1;
    }
    if (!RecordRelease(dbPath, version, name, &error)) {
        err << "velmora-service publish: " << error << "\n";
        return 1;
    }
    out << "velmora-service: published version " << version << " as " << (releases / name).string()
        << "; the check-in announces it\n";
    return 0;
}

}  // namespace velmora::server
