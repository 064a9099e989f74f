/*
 * Reads zip archives through libzip. Open holds one archive handle for the object's life, and a
 * second Open replaces it. Entry reports what the central directory says about an entry. ReadEntry
 * streams an entry's bytes through a fixed buffer into a caller's sink, checking them against the
 * declared size. Before a successful Open, the calls give 0, nullopt or false. Error text goes to
 * the optional error pointer.
 */
#include "platform/ziparchive.h"

#include <zip.h>

#include <array>
#include <memory>

namespace velmora::platform {
namespace {

// This deleter lets each early return in ReadEntry close the open entry.
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The top byte of the "version made by" field names the zipper's system; only Unix zippers
// put st_mode into the upper half of the external attributes.
constexpr std::uint8_t kOpsysUnix = ZIP_OPSYS_UNIX;

}  // namespace

ZipArchive::~ZipArchive() {
    // The archive is read-only, so discarding it leaves the file untouched.
    if (m_archive != nullptr) zip_discard(m_archive);
}

bool ZipArchive::Open(const std::filesystem::path& path, std::string* error) {
    // A reopen drops the earlier archive first. After a failed open, the object acts as unopened.
    if (m_archive != nullptr) {
        zip_discard(m_archive);
        m_archive = nullptr;
    }
    int code = 0;
    m_archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (m_archive == nullptr) {
        if (error) {
            zip_error_t reason;
            // This turns libzip's numeric open error into readable text for the message.
            zip_error_init_with_code(&reason, code);
            *error = std::string("cannot open the archive: ") + zip_error_strerror(&reason);
            zip_error_fini(&reason);
        }
        return false;
    }
    return true;
}

std::uint64_t ZipArchive::EntryCount() const {
    if (m_archive == nullptr) return 0;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    // libzip returns a negative count on error; that count is read here as no entries.
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::optional<ZipEntryInfo> ZipArchive::Entry(std::uint64_t index, std::string* error) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry without a valid name, size and packed size is refused rather than reported with
    // zeros.
    if (m_archive == nullptr || zip_stat_index(m_archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
        if (error) *error = "cannot read entry " + std::to_string(index);
        return std::nullopt;
    }
    ZipEntryInfo info;
    info.name = stat.name;
    info.size = stat.size;
    info.compressedSize = stat.comp_size;
    // An entry counts as encrypted only when its method is known and is not none.
    info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_archive, index, 0, &opsys, &attributes) != 0) {
        if (error) *error = "cannot read the attributes of entry " + std::to_string(index);
        return std::nullopt;
    }
    // The Unix mode sits in the upper 16 bits: attributes 0x81A40000 from a Unix zipper give
    // unixMode 0x81A4. A Unix entry whose upper half is zero falls back to the DOS byte.
    if (opsys == kOpsysUnix && (attributes >> 16) != 0) {
        info.unixMode = attributes >> 16;
    } else {
        info.dosAttributes = static_cast<std::uint8_t>(attributes & 0xFF);
    }
    return info;
}

bool ZipArchive::ReadEntry(std::uint64_t index, std::uint64_t limit, const std::function<bool(std::string_view)>& sink,
                           std::string* error) const {
    auto fail = [&](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (m_archive == nullptr || zip_stat_index(m_archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        return fail("cannot read entry " + std::to_string(index));
    }
    // The limit is checked against the declared size before anything is unpacked.
    if (stat.size > limit) return fail("entry " + std::to_string(index) + " is larger than allowed");
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(m_archive, index, 0));
    if (!file) return fail(std::string("cannot open entry: ") + zip_strerror(m_archive));
    // One 64 KiB buffer is reused for every piece, so memory stays fixed however large the entry
    // is.
    std::array<char, std::size_t{64} * 1024> buffer{};
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        // A negative count is libzip's read error; bytes already given to the sink stay with the
        // caller.
        if (got < 0) return fail(std::string("cannot unpack entry: ") + zip_file_strerror(file.get()));
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        // The declared size bounds what is written even if a decompressor would go on.
        if (total > stat.size) return fail("entry " + std::to_string(index) + " is longer than declared");
        // Each piece is passed on only after the size check, so the sink never receives more than
        // the declared size.
        if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return fail("cannot store entry");
    }
    // A stream that ends early fails too, so success means exactly the declared number of bytes
    // arrived.
    if (total != stat.size) return fail("entry " + std::to_string(index) + " is shorter than declared");
    return true;
}

}  // namespace velmora::platform
