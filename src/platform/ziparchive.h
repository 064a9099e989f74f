#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// libzip's archive type, declared here so that callers need no libzip header.
struct zip;

namespace velmora::platform {

// What the central directory says about one entry.
struct ZipEntryInfo {
    std::string name;                  // the stored path, as UTF-8 (names not flagged as UTF-8 are read as CP437)
    std::uint64_t size = 0;            // declared unpacked size
    std::uint64_t compressedSize = 0;  // declared packed size
    bool encrypted = false;
    // Set when the entry was stored by a Unix zipper: its st_mode (type and permission bits).
    std::optional<std::uint32_t> unixMode;
    // The MS-DOS attribute byte otherwise (0x01 read-only, 0x10 folder).
    std::uint8_t dosAttributes = 0;
};

// A zip archive opened for reading over libzip. Opening checks that every entry's local
// header agrees with the central directory, so entries that disagree about their names or
// sizes are refused before anything is read.
class ZipArchive final {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool Open(const std::filesystem::path& path, std::string* error);
    std::uint64_t EntryCount() const;
    std::optional<ZipEntryInfo> Entry(std::uint64_t index, std::string* error) const;

    // Streams the unpacked bytes of an entry to `sink` in pieces. Fails when the entry would
    // give more than `limit` bytes or other than its declared size, on a checksum mismatch,
    // on a read error, or when `sink` answers false.
    bool ReadEntry(std::uint64_t index, std::uint64_t limit, const std::function<bool(std::string_view)>& sink,
                   std::string* error) const;

private:
    zip* m_archive = nullptr;
};

}  // namespace velmora::platform
