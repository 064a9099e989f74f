#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::server::catalogue {

inline constexpr std::string_view kCatalogueFileName = "catalogue.db";

// What the default catalogue's place depends on; null stands for an unset variable.
struct CatalogueEnvironment {
    const char* stateDirectory = nullptr;  // STATE_DIRECTORY, set by systemd for a unit's StateDirectory=
    const char* xdgDataHome = nullptr;     // XDG_DATA_HOME
    const char* home = nullptr;            // HOME
};

// Where the catalogue lives when no --db names it: the service's state folder under systemd
// (the first of STATE_DIRECTORY's colon-separated folders), otherwise the user's data folder
// ($XDG_DATA_HOME/velmora or ~/.local/share/velmora), never the current folder, where an
// installed program would scatter databases wherever it was started. Relative folders count
// as unset. nullopt when none of them names a folder.
std::optional<std::filesystem::path> DefaultCatalogueFileFrom(const CatalogueEnvironment& environment);

// The same from this process's environment.
std::optional<std::filesystem::path> DefaultCatalogueFile();

// Adds `--db FILE` to `app`, described by `what`. Its default, filled into `db` and shown in
// the help, is DefaultCatalogueFile(); when the environment names no folder the option is
// required instead.
CLI::Option* AddCatalogueOption(CLI::App& app, std::string& db, const std::string& what);

// Makes the folder of `db` (mode 0700, like the rest of the user's data) when it is missing.
// For the default database only: its folder may not exist before the first run, whereas a
// folder named on the command line that does not exist is more likely a typing error.
bool MakeCatalogueFolder(const std::string& db, std::string* error);

}  // namespace velmora::server::catalogue
