#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/stagedfile.h"

// OpenSSL's digest context, declared here so that callers need no OpenSSL header.
struct evp_md_ctx_st;

namespace velmora::update {

// A file as this update wrote it into the program folder: which file it is, and what it
// holds. Enough to tell, later, that a name still leads to exactly that file.
struct WrittenFile {
    std::string name;  // its bare name in the folder
    platform::FileIdentity identity;
    std::string digest;  // ContentDigest of its bytes
};

// The SHA-256 digest of bytes that arrive in pieces.
class ContentDigest final {
public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    void Add(std::string_view bytes);
    // The 32 raw bytes; empty when the digest failed, which matches no file.
    std::string Finish();

private:
    struct Deleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Deleter> m_context;
    bool m_ok = false;
};

// A descriptor that closes itself.
class OpenedFile final {
public:
    explicit OpenedFile(int fd) : m_fd(fd) {}
    OpenedFile(OpenedFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    OpenedFile& operator=(OpenedFile&&) = delete;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Opens `path` for reading when it is still `written`: not a link, a regular file, the same
// file (device and inode) and the same content. What is then started through the descriptor
// is that file, whatever the name leads to by then; nullopt, with the reason, otherwise.
std::optional<OpenedFile> OpenWrittenFile(const std::filesystem::path& path, const WrittenFile& written,
                                          std::string* problem);

}  // namespace velmora::update
