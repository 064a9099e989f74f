/*
 * Reads whole files under a size cap, replaces files through a StagedFile, and tests whether a
 * folder accepts new files. Reading checks the file's kind and size before it allocates, so the
 * cap also bounds memory. Writing stages the bytes in the target's own folder and commits only
 * once they are complete.
 */
#include "platform/fileio.h"

#include <fstream>

#include "platform/stagedfile.h"

namespace velmora::platform {

std::optional<std::string> ReadFileCapped(const std::filesystem::path& path, std::size_t cap, std::string* error) {
    auto fail = [&](std::string reason) -> std::optional<std::string> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    std::error_code ec;
    // A missing path also lands here, since is_regular_file reports false and sets ec.
    if (!std::filesystem::is_regular_file(path, ec)) return fail(path.string() + " is not a file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail("cannot read " + path.string() + ": " + ec.message());
    if (size > cap) return fail(path.string() + " is larger than " + std::to_string(cap) + " bytes");
    std::ifstream in(path, std::ios::binary);
    // Allocated only after the cap check, so a huge file never costs memory.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return fail("cannot read " + path.string());
    }
    // A file that grew since its size was taken is read only up to that size; one more byte
    // tells that it did, and the cap is kept.
    if (in.peek() != std::ifstream::traits_type::eof()) return fail(path.string() + " changed while it was read");
    return bytes;
}

bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes, unsigned permissions,
                        std::string* error) {
    auto staged =
        StagedFile::Create(path.parent_path().empty() ? "." : path.parent_path(), path.filename().string(), error);
    if (!staged) return false;
    if (!staged->Write(bytes) || !staged->Finish(permissions)) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    // CommitAs fills in `error` itself when it fails.
    return staged->CommitAs(path, error);
}

bool IsWritableFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    // Only success matters here, so no reason is asked for.
    return StagedFile::Create(folder, "write-probe", nullptr).has_value();
}

}  // namespace velmora::platform
