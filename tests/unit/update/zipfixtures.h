#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::update::testing {

// One entry of an archive made with libzip.
struct ZipEntrySpec {
    std::string name;
    std::string data;
    std::optional<std::uint32_t> unixMode;  // st_mode stored by a "Unix" zipper; none: MS-DOS attributes
    bool deflate = true;
};

// The bytes of a zip archive that libzip writes for these entries.
std::string BuildZip(const std::vector<ZipEntrySpec>& entries);

// A hand-laid archive of stored entries, for what libzip refuses to write: the central
// directory lists `central` names, each pointing at the local entry of the given index, so
// two names may share one local entry, and a name may appear twice.
struct RawLocal {
    std::string name;
    std::string data;
};
struct RawCentral {
    std::string name;
    std::size_t local;
};
std::string BuildRawZip(const std::vector<RawLocal>& locals, const std::vector<RawCentral>& central);

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);

// Every path under `root`, relative to it, sorted; folders end in "/".
std::vector<std::string> TreeOf(const std::filesystem::path& root);

}  // namespace velmora::update::testing
