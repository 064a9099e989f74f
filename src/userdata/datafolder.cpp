#include "userdata/datafolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmora::userdata {

std::optional<std::filesystem::path> DataFolderFrom(const char* xdgDataHome, const char* home) {
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') return std::filesystem::path(xdgDataHome) / "velmora";
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / "velmora";
    return std::nullopt;
}

Result<std::filesystem::path> DataFolder() {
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
    // Each missing folder from the top down, each with mkdir's own mode: create_directories
    // would make them with the umask's mode and leave a moment before a chmod where they are
    // open to others.
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, ec); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return Error{ErrorKind::Io, "cannot create " + it->string() + ": " + std::strerror(errno)};
        }
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        return Error{ErrorKind::Io, folder.string() + " is not a folder"};
    }
    return {};
}

}  // namespace velmora::userdata
