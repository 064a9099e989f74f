/*
 * Checks that a file this update wrote is still that file before it is used. OpenWrittenFile opens
 * the name without following a link, checks from the open descriptor that it is a regular file
 * with the recorded device and inode, then streams its bytes through ContentDigest and compares
 * the SHA-256 with the recorded one.
 */
#include "update/writtenfile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace velmora::update {

void ContentDigest::Deleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

ContentDigest::ContentDigest() : m_context(EVP_MD_CTX_new()) {
    // m_ok stays false when the context cannot be made or set up; then Add does nothing and Finish
    // returns empty.
    m_ok = m_context && EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) == 1;
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::Add(std::string_view bytes) {
    if (m_ok) m_ok = EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) == 1;
}

std::string ContentDigest::Finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1) return {};
    // A context is finalized once, so a second Finish returns empty.
    m_ok = false;
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

OpenedFile::~OpenedFile() {
    if (m_fd >= 0) close(m_fd);
}

std::optional<OpenedFile> OpenWrittenFile(const std::filesystem::path& path, const WrittenFile& written,
                                          std::string* problem) {
    auto refuse = [&](std::string reason) {
        if (problem) *problem = path.string() + " " + std::move(reason);
        return std::nullopt;
    };
    // O_NONBLOCK: a pipe planted at the name must not hold the update up until someone writes.
    OpenedFile file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // With O_NOFOLLOW a link at the name makes open fail, so a planted link is refused here.
    if (file.Fd() < 0) return refuse(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat info {};
    if (fstat(file.Fd(), &info) != 0) return refuse(std::string("cannot be examined: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return refuse("is not a plain file");
    // Taken from the descriptor, not the name, so every later check is about the file actually
    // opened.
    const platform::FileIdentity identity{static_cast<std::uint64_t>(info.st_dev),
                                          static_cast<std::uint64_t>(info.st_ino)};
    if (identity != written.identity) return refuse("is no longer the file this update wrote");
    ContentDigest digest;
    std::array<char, 64 * 1024> buffer{};
    for (off_t offset = 0;;) {
        const ssize_t got = pread(file.Fd(), buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0) break;
        digest.Add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        offset += got;
    }
    // An empty recorded digest is refused outright, because a failed digest also comes back empty
    // and would otherwise match it.
    if (written.digest.empty() || digest.Finish() != written.digest) {
        return refuse("no longer holds what this update wrote");
    }
    return file;
}

}  // namespace velmora::update
