#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "userdata/result.h"

namespace velmora::userdata {

// The file names inside the data folder.
inline constexpr std::string_view kDatabaseFileName = "picks.db";  // selection list and keyword history
inline constexpr std::string_view kPromotionTemplateFileName = "promotion-template.txt";

// Where the program keeps what the user collects: $XDG_DATA_HOME/velmora, or
// $HOME/.local/share/velmora when XDG_DATA_HOME is unset, empty or relative (the base
// directory rules say to ignore a relative one). An Error when neither variable gives a
// folder. The folder is not created here.
Result<std::filesystem::path> DataFolder();

// The same rule on given values (null for an unset variable), for tests.
std::optional<std::filesystem::path> DataFolderFrom(const char* xdgDataHome, const char* home);

// DataFolder() / kDatabaseFileName.
Result<std::filesystem::path> DefaultDatabaseFile();
// DataFolder() / kPromotionTemplateFileName.
Result<std::filesystem::path> DefaultPromotionTemplateFile();

// Makes `folder` exist. Folders it creates get mode 0700: they hold the user's own lists.
// An existing folder keeps its mode.
Status EnsureFolder(const std::filesystem::path& folder);

}  // namespace velmora::userdata
