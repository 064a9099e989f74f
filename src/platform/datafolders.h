#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// The per-user data folder of `application` by the XDG base directory rules:
// $XDG_DATA_HOME/<application>, or $HOME/.local/share/<application> when XDG_DATA_HOME is
// unset, empty or relative (the rules say to ignore a relative one). Null arguments stand
// for unset variables; nullopt when neither names a folder.
std::optional<std::filesystem::path> UserDataFolderFrom(const char* xdgDataHome, const char* home,
                                                        std::string_view application);

// Makes `folder` exist. Folders it creates get `mode` (less the umask), each made with that
// mode at once rather than chmod-ed afterwards, so none is ever open to others for a moment.
// An existing folder keeps its mode. False with the reason in `error` when it cannot.
bool MakeFolders(const std::filesystem::path& folder, unsigned mode, std::string* error);

}  // namespace velmora::platform
