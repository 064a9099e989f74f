#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// The whole file, or nullopt with a reason when it cannot be read or holds more than `cap`
// bytes.
std::optional<std::string> ReadFileCapped(const std::filesystem::path& path, std::size_t cap, std::string* error);

// Writes `bytes` to `path` through a staged file in the same folder (see StagedFile): the
// old content stays until the new one is complete.
bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes, unsigned permissions,
                        std::string* error);

// Whether this process can create files in `folder`: found by trying, since permission bits
// do not tell about read-only mounts, and tell nothing at all for root.
bool IsWritableFolder(const std::filesystem::path& folder);

}  // namespace velmora::platform
