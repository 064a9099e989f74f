#include "catalogue/compoundfile.h"

#include <cstdint>
#include <vector>

namespace velmora::server::catalogue {

namespace {

constexpr std::string_view kSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFFA;  // larger values mark chain ends and free sectors
constexpr std::size_t kDirectoryEntryBytes = 128;
constexpr std::size_t kNameFieldBytes = 64;
constexpr std::size_t kNameLengthOffset = 64;

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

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

}  // namespace

std::optional<std::string> CompoundFileProblem(std::string_view bytes) {
    if (bytes.size() < 512 || !bytes.starts_with(kSignature)) return "not a compound file";
    const std::uint16_t shift = Le16(bytes, 30);
    if (shift != 9 && shift != 12) return "unsupported sector size";
    const Sectors sectors(bytes, std::size_t{1} << shift);
    if (bytes.size() < 2 * sectors.Size()) return "truncated compound file";
    const auto fat = FatSectors(bytes.substr(0, 512), sectors);
    if (!fat) return "allocation table outside the file";
    const std::size_t entriesPerFatSector = sectors.Size() / 4;

    std::vector<bool> visited(sectors.Count(), false);
    std::uint32_t sector = Le32(bytes, 48);
    while (sector != 0xFFFFFFFE) {  // end of chain
        if (!sectors.Has(sector)) return "directory outside the file";
        if (visited[sector]) return "directory chain loops";
        visited[sector] = true;
        const std::string_view block = sectors.Get(sector);
        for (std::size_t at = 0; at + kDirectoryEntryBytes <= block.size(); at += kDirectoryEntryBytes) {
            if (Le16(block, at + kNameLengthOffset) > kNameFieldBytes) return "directory entry name too long";
        }
        const std::size_t fatIndex = sector / entriesPerFatSector;
        if (fatIndex >= fat->size()) return "directory outside the allocation table";
        sector = Le32(sectors.Get((*fat)[fatIndex]), 4 * (sector % entriesPerFatSector));
    }
    return std::nullopt;
}

}  // namespace velmora::server::catalogue
