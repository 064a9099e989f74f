#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::update {

// While the unpacker puts files in place, what each one replaces is kept under the staged
// file's temporary name followed by this.
inline constexpr std::string_view kKeptSuffix = ".old";

// An exclusive lock on a folder, held for as long as the object lives: one update at a time
// writes into a program folder. The lock is taken on the folder itself (flock), so it leaves
// no file behind and goes with the process that held it, however that process ends.
class FolderLock final {
public:
    // Nullopt, with the reason, when another update holds the folder or it cannot be opened.
    static std::optional<FolderLock> Take(const std::filesystem::path& folder, std::string* error);

    FolderLock(FolderLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// Removes what an update that was interrupted (killed, or the machine stopped) left behind:
// in `program_folder`, every staged file and every kept copy of a replaced file; in
// `temp_folder`, the staged files of the package `package_name`. Only plain files of this
// user with exactly those names go. Call it holding the program folder's FolderLock, so that
// none of them belongs to an update still at work.
void RemoveLeftovers(const std::filesystem::path& program_folder, const std::filesystem::path& temp_folder,
                     std::string_view package_name);

}  // namespace velmora::update
