#include "platform/datafolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velmora::platform {

std::optional<std::filesystem::path> UserDataFolderFrom(const char* xdgDataHome, const char* home,
                                                        std::string_view application) {
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') return std::filesystem::path(xdgDataHome) / application;
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / application;
    return std::nullopt;
}

bool MakeFolders(const std::filesystem::path& folder, unsigned mode, std::string* error) {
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
        if (mkdir(it->c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            *error = "cannot create " + it->string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        *error = folder.string() + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace velmora::platform
