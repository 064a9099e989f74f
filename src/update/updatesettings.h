#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::update {

// The platform's names. A Linux program file has no suffix of its own, but the new one must
// carry a dot to be selected by the unpacking pattern "*.*", so it is named after the
// package with ".bin" added.
#ifdef _WIN32
inline constexpr const char* kProgramSuffix = ".exe";
inline constexpr const char* kScriptName = "update.bat";
#else
inline constexpr const char* kProgramSuffix = ".bin";
inline constexpr const char* kScriptName = "update.sh";
#endif

struct UpdateSettings {
    // Hex Ed25519 key (64 digits) that packages must be signed with; empty refuses every
    // package.
    std::string public_key_hex;
    // The running program's own file; empty means the one the system reports.
    std::filesystem::path program_file;
    // Where the package is downloaded to; empty means the system's temporary folder.
    std::filesystem::path temp_folder;
    // Where the replacement script's own folder is made at exit; empty means the system's
    // temporary folder.
    std::filesystem::path script_folder;
    // The product name a package must be signed for.
    std::string product = "velmora";

    // The download: a package larger than this is refused while it arrives; a connection
    // that brings no byte for read_timeout_ms counts as broken.
    std::size_t max_package_bytes = std::size_t{128} << 20;
    int connect_timeout_ms = 10000;
    int read_timeout_ms = 30000;
    // The whole download may take at most this long: the largest package at about 75 KB/s,
    // so a slow line still finishes while a peer that trickles cannot hold it for ever.
    int total_timeout_ms = 30 * 60 * 1000;
    // Unpacking: at most this many entries; at most this many bytes unpacked in all; and
    // the unpacked total at most max_unpack_ratio times the archive's size. An executable
    // packs to about a third and text to about a tenth, so 100 leaves room for any honest
    // package while a zip bomb (a thousand to one and more) is refused before it is read.
    std::uint64_t max_entries = 1000;
    std::uint64_t max_unpacked_bytes = std::uint64_t{512} << 20;
    std::uint64_t max_unpack_ratio = 100;
};

}  // namespace velmora::update
