/*
 * Takes an exclusive flock on a program folder and clears what an interrupted update left there.
 * Take opens the folder as a directory descriptor and locks it without waiting. The FolderLock it
 * returns owns that descriptor, and closing it in the destructor releases the lock.
 * RemoveLeftovers runs RemoveFilesNamed over two folders with a different name test for each.
 */
#include "update/programfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/stagedfile.h"

namespace velmora::update {
namespace {

using platform::StagedFile;

// A kept copy is a staged temporary name followed by kKeptSuffix. The size test requires at least
// one byte before the suffix, so a file named just ".old" is never taken.
bool IsKeptCopyName(std::string_view name) {
    return name.size() > kKeptSuffix.size() && name.substr(name.size() - kKeptSuffix.size()) == kKeptSuffix &&
           StagedFile::IsTemporaryName(name.substr(0, name.size() - kKeptSuffix.size()));
}

void RemoveFilesNamed(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& leftover) {
    std::error_code ec;
    // An error opening the folder or stepping to the next entry ends the scan quietly. Files not
    // yet reached are left in place.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!leftover(name)) continue;
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a matching name is skipped rather
        // than its target removed. Non-regular files and files owned by another user stay too.
        if (lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
        unlink(it->path().c_str());
    }
}

}  // namespace

std::optional<FolderLock> FolderLock::Take(const std::filesystem::path& folder, std::string* error) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + folder.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    int locked = 0;
    // The call is retried while a signal interrupts it. LOCK_NB makes a lock already held
    // elsewhere fail with EWOULDBLOCK instead of waiting.
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (error) {
            *error = errno == EWOULDBLOCK ? "another update is writing into " + folder.string()
                                          : "cannot lock " + folder.string() + ": " + std::strerror(errno);
        }
        close(fd);
        return std::nullopt;
    }
    return FolderLock(fd);
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) close(m_fd);
}

void RemoveLeftovers(const std::filesystem::path& program_folder, const std::filesystem::path& temp_folder,
                     std::string_view package_name) {
    RemoveFilesNamed(program_folder,
                     [](std::string_view name) { return StagedFile::IsTemporaryName(name) || IsKeptCopyName(name); });
    // The temporary folder is shared: only this package's own staged files.
    RemoveFilesNamed(temp_folder,
                     [&](std::string_view name) { return StagedFile::IsTemporaryName(name, package_name); });
}

}  // namespace velmora::update
