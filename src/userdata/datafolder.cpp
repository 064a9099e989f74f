/*
 * Finds the data folder from the environment and builds the default file paths inside it; the path
 * rule itself is platform::UserDataFolderFrom, with "velmora" as the folder name.
 */
#include "userdata/datafolder.h"

#include <cstdlib>
#include <string>

#include "platform/datafolders.h"

namespace velmora::userdata {

std::optional<std::filesystem::path> DataFolderFrom(const char* xdgDataHome, const char* home) {
    return platform::UserDataFolderFrom(xdgDataHome, home, "velmora");
}

Result<std::filesystem::path> DataFolder() {
    // std::getenv gives null for an unset variable, which DataFolderFrom takes as unset.
    auto folder = DataFolderFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!folder) return Error{ErrorKind::Io, "no data folder: neither XDG_DATA_HOME nor HOME names a folder"};
    return *folder;
}

Result<std::filesystem::path> DefaultDatabaseFile() {
    auto folder = DataFolder();
    if (!folder) return folder.error();
    return folder.value() / kDatabaseFileName;
}

Result<std::filesystem::path> DefaultPromotionTemplateFile() {
    auto folder = DataFolder();
    if (!folder) return folder.error();
    return folder.value() / kPromotionTemplateFileName;
}

Status EnsureFolder(const std::filesystem::path& folder) {
    // 0700: the folder holds the user's own lists.
    std::string error;
    // The platform call's own error text becomes the Error message.
    if (!platform::MakeFolders(folder, 0700, &error)) return Error{ErrorKind::Io, error};
    return {};
}

}  // namespace velmora::userdata
