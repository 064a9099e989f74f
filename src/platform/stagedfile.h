#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// Which file a name leads to: the same device and inode is the same file, whatever its name.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A new file under a unique temporary name in the folder where it is meant to end up. It
// becomes visible under its real name only by a rename once it is complete, so a reader
// never sees a half-written file, and a name that already exists (a file or a planted
// symbolic link) is replaced rather than written through. Until committed, the destructor
// removes it.
class StagedFile final {
public:
    // `hint` goes into the temporary name to tell what it is for; it must be a bare name.
    static std::optional<StagedFile> Create(const std::filesystem::path& folder, std::string_view hint,
                                            std::string* error);
    // Whether `name` is a temporary name that Create gives: for any hint, or for `hint`. For
    // clearing away what an interrupted process left behind.
    static bool IsTemporaryName(std::string_view name);
    static bool IsTemporaryName(std::string_view name, std::string_view hint);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    const std::filesystem::path& Path() const { return m_path; }
    // The file this object created, which a rename carries to its real name unchanged.
    const FileIdentity& Identity() const { return m_identity; }
    bool Write(std::string_view bytes);
    // Gives the file exactly these permission bits, flushes it to disk and closes it.
    bool Finish(unsigned permissions);
    // Renames the finished file to `target`, replacing what is there.
    bool CommitAs(const std::filesystem::path& target, std::string* error);

private:
    StagedFile(std::filesystem::path path, int fd, FileIdentity identity)
        : m_path(std::move(path)), m_fd(fd), m_identity(identity) {}
    void Discard();

    std::filesystem::path m_path;
    int m_fd = -1;
    FileIdentity m_identity;
    bool m_committed = false;
};

}  // namespace velmora::platform
