/*
 * Builds zip archives for the update tests. BuildZip lets libzip lay out well-formed archives
 * through a temporary file. BuildRawZip writes stored entries byte by byte, so a central directory
 * can name entries that a real zipper would not produce. The small file helpers read, write and
 * list the folders the tests check.
 */
#include "zipfixtures.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace velmora::update::testing {
namespace {

// Standard reflected CRC-32, one bit at a time: `0u - (crc & 1u)` is all ones when the low bit is
// set and zero otherwise, so the polynomial is XORed in only then, without a branch.
std::uint32_t Crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Low byte first, as zip headers store every number.
void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
    // Two 16-bit halves, low half first, give the four bytes in little-endian order.
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

std::string BuildZip(const std::vector<ZipEntrySpec>& entries) {
    std::random_device rd;
    // A random name keeps tests running at the same time from sharing one temporary file.
    const auto path = std::filesystem::temp_directory_path() / ("velmora-zipfixture-" + std::to_string(rd()) + ".zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const ZipEntrySpec& entry : entries) {
        // With 0 as the last argument libzip does not free the buffer; it reads it when zip_close
        // writes the archive, and `entries` stays alive for the whole call.
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed for " + entry.name);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (entry.unixMode) {
            // The mode goes into the upper 16 bits of the external attributes, where zip readers
            // look for a Unix mode.
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, *entry.unixMode << 16);
        } else {
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, 0);
        }
    }
    // libzip writes the file only here; on failure the handle is discarded so it is not leaked.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("zip_close failed");
    }
    std::string bytes = ReadBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

std::string BuildRawZip(const std::vector<RawLocal>& locals, const std::vector<RawCentral>& central) {
    std::string out;
    std::vector<std::uint32_t> offsets;
    for (const RawLocal& local : locals) {
        // Each local entry's start is kept so central records can point at it by index.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        Put32(out, 0x04034b50);
        Put16(out, 10);    // version needed
        Put16(out, 0);     // flags
        Put16(out, 0);     // stored
        Put16(out, 0);     // time
        Put16(out, 0x21);  // date
        Put32(out, Crc32(local.data));
        Put32(out, static_cast<std::uint32_t>(local.data.size()));
        Put32(out, static_cast<std::uint32_t>(local.data.size()));
        // Sizes and name lengths are cut to 16 and 32 bits with no ZIP64 records, so fixtures must
        // stay within those ranges.
        Put16(out, static_cast<std::uint32_t>(local.name.size()));
        Put16(out, 0);
        out += local.name;
        out += local.data;
    }
    const auto directoryAt = static_cast<std::uint32_t>(out.size());
    for (const RawCentral& entry : central) {
        // The central record takes its own name but the data, checksum and offset of the chosen
        // local entry, so its name may differ from the local header or repeat; at() throws for an
        // index past the end.
        const RawLocal& local = locals.at(entry.local);
        Put32(out, 0x02014b50);
        Put16(out, (3 << 8) | 20);  // made by Unix
        Put16(out, 10);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, Crc32(local.data));
        Put32(out, static_cast<std::uint32_t>(local.data.size()));
        Put32(out, static_cast<std::uint32_t>(local.data.size()));
        Put16(out, static_cast<std::uint32_t>(entry.name.size()));
        Put16(out, 0);  // extra
        Put16(out, 0);  // comment
        Put16(out, 0);  // disk
        Put16(out, 0);  // internal attributes
        // Every central record claims a plain file with mode 0644 in the upper half of the
        // external attributes.
        Put32(out, 0100644u << 16);
        Put32(out, offsets.at(entry.local));
        out += entry.name;
    }
    // The end record gives both entry counts, the directory's size and offset, and an empty
    // comment.
    const auto directoryBytes = static_cast<std::uint32_t>(out.size()) - directoryAt;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(central.size()));
    Put16(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, directoryBytes);
    Put32(out, directoryAt);
    Put16(out, 0);
    return out;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    // trunc drops any earlier content; a failed write throws instead of leaving a short file
    // unnoticed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TreeOf(const std::filesystem::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(entry.path(), root).string();
        // Folders reached through a link stay unmarked and are not entered, so a link shows as a
        // plain name.
        if (entry.is_directory() && !entry.is_symlink()) relative += "/";
        paths.push_back(relative);
    }
    // Sorted, so comparisons do not depend on directory iteration order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace velmora::update::testing
