#include "platform/stagedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmora::platform {

namespace {

// The temporary name is "." + hint + kMarker + six letters or digits that mkstemp picks. The
// hint is cut so that a long target name still leaves a name within the file system's limit.
constexpr std::size_t kHintBytes = 64;
constexpr std::string_view kMarker = ".part-";
constexpr std::size_t kUniqueBytes = 6;

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<StagedFile> StagedFile::Create(const std::filesystem::path& folder, std::string_view hint,
                                             std::string* error) {
    // A leading dot keeps the file out of plain listings while it exists; mkstemp creates it
    // with O_EXCL and mode 0600, so it is new and nobody else's.
    const std::string pattern =
        (folder / ("." + std::string(hint.substr(0, kHintBytes)) + std::string(kMarker) + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        if (error) *error = "cannot examine a file in " + folder.string() + ": " + std::strerror(errno);
        close(fd);
        unlink(name.data());
        return std::nullopt;
    }
    return StagedFile(std::filesystem::path(name.data()), fd,
                      {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
}

bool StagedFile::IsTemporaryName(std::string_view name) {
    if (name.size() < 1 + kMarker.size() + kUniqueBytes || name.front() != '.') return false;
    const std::string_view unique = name.substr(name.size() - kUniqueBytes);
    return name.substr(name.size() - kUniqueBytes - kMarker.size(), kMarker.size()) == kMarker &&
           std::all_of(unique.begin(), unique.end(), IsLetterOrDigit);
}

bool StagedFile::IsTemporaryName(std::string_view name, std::string_view hint) {
    const std::string_view cut = hint.substr(0, kHintBytes);
    return IsTemporaryName(name) && name.size() == 1 + cut.size() + kMarker.size() + kUniqueBytes &&
           name.substr(1, cut.size()) == cut;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_identity(other.m_identity), m_committed(other.m_committed) {
    other.m_fd = -1;
    other.m_committed = true;  // the moved-from object no longer owns the file
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_committed && !m_path.empty()) {
        unlink(m_path.c_str());
        m_committed = true;
    }
}

bool StagedFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_fd < 0) return false;
        const ssize_t written = write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool StagedFile::Finish(unsigned permissions) {
    if (m_fd < 0) return false;
    // Only permission bits: set-user-id, set-group-id and sticky bits are never given.
    const bool ok = fchmod(m_fd, static_cast<mode_t>(permissions & 0777)) == 0 && fsync(m_fd) == 0;
    const bool closed = close(m_fd) == 0;
    m_fd = -1;
    return ok && closed;
}

bool StagedFile::CommitAs(const std::filesystem::path& target, std::string* error) {
    if (m_fd >= 0 || m_committed) {
        if (error) *error = "the file is not finished";
        return false;
    }
    if (rename(m_path.c_str(), target.c_str()) != 0) {
        if (error) *error = "cannot put " + target.string() + " in place: " + std::strerror(errno);
        return false;
    }
    m_committed = true;
    return true;
}

}  // namespace velmora::platform
