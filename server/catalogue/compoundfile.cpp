#include "catalogue/compoundfile.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "catalogue/littleendian.h"
#include "catalogue/workbookrecords.h"

namespace velmora::server::catalogue {

namespace {

constexpr std::string_view kSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFFA;  // larger values mark chain ends and free sectors
constexpr std::size_t kDirectoryEntryBytes = 128;
constexpr std::size_t kNameFieldBytes = 64;
constexpr std::size_t kNameLengthOffset = 64;
constexpr std::size_t kStreamSizeOffset = 120;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr char kStreamEntry = 2;
constexpr std::size_t kMiniSectorBytes = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;

// The sectors of a compound file: the header fills the first sector-sized block, sector n
// follows at (n + 1) * size.
class Sectors final {
public:
    Sectors(std::string_view bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}

    std::size_t Count() const { return m_bytes.size() / m_size - 1; }
    bool Has(std::uint32_t sector) const { return sector <= kLastRegularSector && sector < Count(); }
    std::string_view Get(std::uint32_t sector) const {
        return m_bytes.substr((sector + std::size_t{1}) * m_size, m_size);
    }
    std::size_t Size() const { return m_size; }

private:
    std::string_view m_bytes;
    std::size_t m_size;
};

// The sectors that hold the allocation table, from the header's list and the chain of
// extension sectors after it; nullopt when a listed sector is not in the file.
std::optional<std::vector<std::uint32_t>> FatSectors(std::string_view header, const Sectors& sectors) {
    const std::uint32_t fatCount = Le32(header, 44);
    if (fatCount > sectors.Count()) return std::nullopt;
    std::vector<std::uint32_t> fat;
    for (std::size_t i = 0; i < kHeaderFatEntries && fat.size() < fatCount; ++i) {
        fat.push_back(Le32(header, 76 + 4 * i));
    }
    std::uint32_t extension = Le32(header, 68);
    const std::size_t perExtension = sectors.Size() / 4 - 1;
    // Each extension sector lists at least one more FAT sector, so fatCount bounds the walk.
    while (fat.size() < fatCount) {
        if (!sectors.Has(extension)) return std::nullopt;
        const std::string_view block = sectors.Get(extension);
        for (std::size_t i = 0; i < perExtension && fat.size() < fatCount; ++i) {
            fat.push_back(Le32(block, 4 * i));
        }
        extension = Le32(block, 4 * perExtension);
    }
    for (const std::uint32_t sector : fat) {
        if (!sectors.Has(sector)) return std::nullopt;
    }
    return fat;
}

// A chain of sectors: each sector's allocation entry names the next one.
class Chains final {
public:
    Chains(const Sectors& sectors, std::vector<std::uint32_t> fat) : m_sectors(sectors), m_fat(std::move(fat)) {}

    // The bytes of the chain that starts at `sector`, or a reason why it cannot be followed.
    std::optional<std::string> Read(std::uint32_t sector, std::string* out, const char* what) const {
        const std::size_t perFatSector = m_sectors.Size() / 4;
        std::vector<bool> visited(m_sectors.Count(), false);
        while (sector != kEndOfChain) {
            if (!m_sectors.Has(sector)) return std::string(what) + " outside the file";
            if (visited[sector]) return std::string(what) + " chain loops";
            visited[sector] = true;
            out->append(m_sectors.Get(sector));
            const std::size_t fatIndex = sector / perFatSector;
            if (fatIndex >= m_fat.size()) return std::string(what) + " outside the allocation table";
            sector = Le32(m_sectors.Get(m_fat[fatIndex]), 4 * (sector % perFatSector));
        }
        return std::nullopt;
    }

private:
    const Sectors& m_sectors;
    std::vector<std::uint32_t> m_fat;
};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the entry is named "Workbook" (or "Book", in older files), in any letter case.
bool IsWorkbookName(std::string_view entry) {
    const std::size_t length = Le16(entry, kNameLengthOffset);
    for (const std::string_view name : {std::string_view("Workbook"), std::string_view("Book")}) {
        if (length != 2 * (name.size() + 1)) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size(); ++i) {
            same = same && AsciiLower(entry[2 * i]) == AsciiLower(name[i]) && entry[2 * i + 1] == 0;
        }
        if (same) return true;
    }
    return false;
}

// The workbook stream, read from the mini stream when it is small (as libfreexl does), or
// a reason why it cannot be read. An empty stream when the file has none.
std::optional<std::string> ReadWorkbook(std::string_view header, std::string_view directory, const Chains& chains,
                                        std::string* workbook) {
    for (std::size_t at = 0; at + kDirectoryEntryBytes <= directory.size(); at += kDirectoryEntryBytes) {
        const std::string_view entry = directory.substr(at, kDirectoryEntryBytes);
        if (entry[66] != kStreamEntry || !IsWorkbookName(entry)) continue;
        const std::uint32_t start = Le32(entry, 116);
        const std::uint32_t size = Le32(entry, 120);
        std::string bytes;
        if (size >= kMiniStreamCutoff) {
            if (auto problem = chains.Read(start, &bytes, "workbook")) return problem;
        } else {
            // Small streams live in 64-byte pieces inside the root entry's stream, chained by
            // the mini allocation table.
            std::string miniStream;
            std::string miniFat;
            if (auto problem = chains.Read(Le32(directory, 116), &miniStream, "mini stream")) return problem;
            if (auto problem = chains.Read(Le32(header, 60), &miniFat, "mini allocation table")) return problem;
            std::vector<bool> visited(miniStream.size() / kMiniSectorBytes, false);
            for (std::uint32_t piece = start; piece != kEndOfChain && bytes.size() < size;) {
                if (piece >= visited.size() || 4 * std::size_t{piece} + 4 > miniFat.size()) {
                    return "workbook outside the mini stream";
                }
                if (visited[piece]) return "workbook chain loops";
                visited[piece] = true;
                bytes.append(miniStream, piece * kMiniSectorBytes, kMiniSectorBytes);
                piece = Le32(miniFat, 4 * std::size_t{piece});
            }
        }
        bytes.resize(std::min<std::size_t>(bytes.size(), size));
        *workbook = std::move(bytes);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CompoundFileProblem(std::string_view bytes) {
    std::string workbook;
    return ExtractWorkbook(bytes, &workbook);
}

std::optional<std::string> ExtractWorkbook(std::string_view bytes, std::string* out) {
    if (bytes.size() < 512 || !bytes.starts_with(kSignature)) return "not a compound file";
    const std::uint16_t shift = Le16(bytes, 30);
    if (shift != 9 && shift != 12) return "unsupported sector size";
    const Sectors sectors(bytes, std::size_t{1} << shift);
    if (bytes.size() < 2 * sectors.Size()) return "truncated compound file";
    const std::string_view header = bytes.substr(0, 512);
    // Readers differ on whether they take the cut-off from the header; with any other value
    // than the only one the format allows, this check could read another stream than they do.
    if (Le32(header, 56) != kMiniStreamCutoff) return "unsupported mini stream cut-off";
    auto fat = FatSectors(header, sectors);
    if (!fat) return "allocation table outside the file";
    const Chains chains(sectors, std::move(*fat));

    std::string directory;
    if (auto problem = chains.Read(Le32(header, 48), &directory, "directory")) return problem;
    for (std::size_t at = 0; at + kDirectoryEntryBytes <= directory.size(); at += kDirectoryEntryBytes) {
        if (Le16(directory, at + kNameLengthOffset) > kNameFieldBytes) return "directory entry name too long";
        // libfreexl allocates a stream's stated size before it reads a byte (the root entry's
        // mini stream too), so a size of gigabytes in a small file exhausts the memory. No
        // stream holds more bytes than the file does.
        if (Le32(directory, at + kStreamSizeOffset) > bytes.size()) return "stream larger than the file";
    }
    std::string workbook;
    if (auto problem = ReadWorkbook(header, directory, chains, &workbook)) return problem;
    if (auto problem = WorkbookRecordProblem(workbook)) return problem;
    *out = std::move(workbook);
    return std::nullopt;
}

}  // namespace velmora::server::catalogue
