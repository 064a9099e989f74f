/*
 * Decides where the catalogue database lives by default and offers that path as the --db option.
 * DefaultCatalogueFile reads the process environment into a CatalogueEnvironment for
 * DefaultCatalogueFileFrom, which tries the state folder before the user data folder.
 * AddCatalogueOption shows the resulting path as the default, or makes --db required when there is
 * none, and MakeCatalogueFolder creates the default's folder before first use.
 */
#include "catalogue/cataloguefile.h"

#include <cstdlib>

#include "cmdline/commandline.h"
#include "platform/datafolders.h"

namespace velmora::server::catalogue {

namespace {

// The first folder of a colon-separated list (systemd joins several StateDirectory= folders
// that way), when it is absolute.
std::optional<std::filesystem::path> FirstAbsoluteFolder(const char* list) {
    if (list == nullptr) return std::nullopt;
    const std::string_view all(list);
    // With no colon, find gives npos and substr keeps the whole string; "/srv/a:/srv/b" gives
    // "/srv/a".
    const std::string_view first = all.substr(0, all.find(':'));
    if (first.empty() || first.front() != '/') return std::nullopt;
    return std::filesystem::path(first);
}

}  // namespace

std::optional<std::filesystem::path> DefaultCatalogueFileFrom(const CatalogueEnvironment& environment) {
    if (auto state = FirstAbsoluteFolder(environment.stateDirectory)) return *state / kCatalogueFileName;
    if (auto data = platform::UserDataFolderFrom(environment.xdgDataHome, environment.home, "velmora")) {
        return *data / kCatalogueFileName;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> DefaultCatalogueFile() {
    return DefaultCatalogueFileFrom(
        {std::getenv("STATE_DIRECTORY"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME")});
}

CLI::Option* AddCatalogueOption(CLI::App& app, std::string& db, const std::string& what) {
    const auto file = DefaultCatalogueFile();
    if (!file) {
        return app
            .add_option("--db", db,
                        what + " (required: neither STATE_DIRECTORY, XDG_DATA_HOME nor HOME names a folder)")
            ->type_name("FILE")
            ->required()
            ->check(cmdline::NonEmpty());
    }
    // Filled before parsing, so this value stays when --db is absent and is overwritten when it is
    // given.
    db = file->string();
    return app.add_option("--db", db, what + " (default " + db + ")")->type_name("FILE")->check(cmdline::NonEmpty());
}

bool MakeCatalogueFolder(const std::string& db, std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(db).parent_path();
    // A bare file name has an empty parent, the current folder, which needs nothing made and
    // counts as success.
    return folder.empty() || platform::MakeFolders(folder, 0700, error);
}

}  // namespace velmora::server::catalogue
