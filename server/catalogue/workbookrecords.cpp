#include "catalogue/workbookrecords.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "catalogue/littleendian.h"

namespace velmora::server::catalogue {

namespace {

constexpr std::uint16_t kBeginningOfFile = 0x0809;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kSheet = 0x0085;
constexpr std::uint16_t kSharedStrings = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kLongestRecord = 8224;
constexpr std::uint16_t kShortestDimensions = 10;  // the older layout; the current one has 14 bytes
// libfreexl gives up on a table declaring more strings than this, before it reads any.
constexpr std::uint32_t kMostSharedStrings = 1024 * 1024;

// Flags byte of a BIFF8 string: bit 0 two bytes per character (else one), bit 2 an
// extended data block of stated size, bit 3 formatting runs of four bytes each.
constexpr unsigned char kWideCharacters = 0x01;
constexpr unsigned char kExtendedData = 0x04;
constexpr unsigned char kFormattingRuns = 0x08;

struct Record {
    std::uint16_t type;
    std::string_view data;
};

// The records of the stream in order. A last record whose stated length runs past the end
// is kept short: libfreexl stops at the end of the stream without reading it.
std::optional<std::string> SplitRecords(std::string_view workbook, std::vector<Record>* records) {
    for (std::size_t at = 0; at + 4 <= workbook.size(); at += 4 + std::size_t{Le16(workbook, at + 2)}) {
        // No record of the format is longer; libfreexl copies a longer one past its buffer.
        if (Le16(workbook, at + 2) > kLongestRecord) return "record longer than the format allows";
        records->push_back({Le16(workbook, at), workbook.substr(at + 4, Le16(workbook, at + 2))});
    }
    return std::nullopt;
}

// libfreexl allocates a worksheet's cell table (up to 256 MB) for each dimensions record and
// drops the table of an earlier one without freeing it, so a few dozen such records in one
// sheet exhaust the memory of the import. A sheet has exactly one.
std::optional<std::string> DimensionsProblem(const std::vector<Record>& records) {
    int dimensions = 0;
    for (const Record& record : records) {
        if (record.type == kBeginningOfFile) dimensions = 0;
        if (record.type != kDimensions) continue;
        // libfreexl reads the sheet's size from the record without checking its length, so a
        // short one hands it the bytes of the next record as a size of up to 16 million cells.
        if (record.data.size() < kShortestDimensions) return "dimensions record too short";
        if (++dimensions > 1) return "worksheet with more than one dimensions record";
    }
    return std::nullopt;
}

// The fixed part of a BIFF8 string: character count, flags, and the sizes of what follows.
struct StringHeader {
    std::size_t characters = 0;
    bool wide = false;
    std::size_t trailer = 0;  // formatting runs and extended data after the characters
    std::size_t bytes = 0;    // of the header itself
};

// The header at `at`, or nullopt when it does not fit in `data`.
std::optional<StringHeader> ReadStringHeader(std::string_view data, std::size_t at) {
    if (at + 3 > data.size()) return std::nullopt;
    const auto flags = static_cast<unsigned char>(data[at + 2]);
    StringHeader header;
    header.characters = Le16(data, at);
    header.wide = (flags & kWideCharacters) != 0;
    header.bytes = 3;
    if ((flags & kFormattingRuns) != 0) {
        if (at + header.bytes + 2 > data.size()) return std::nullopt;
        header.trailer += 4 * std::size_t{Le16(data, at + header.bytes)};
        header.bytes += 2;
    }
    if ((flags & kExtendedData) != 0) {
        if (at + header.bytes + 4 > data.size()) return std::nullopt;
        header.trailer += Le32(data, at + header.bytes);
        header.bytes += 4;
    }
    return header;
}

// Whether a whole BIFF8 string lies at `at` in `data`, formatting and extended data included.
bool StringFits(std::string_view data, std::size_t at) {
    const auto header = ReadStringHeader(data, at);
    if (!header) return false;
    const std::size_t end = at + header->bytes + header->characters * (header->wide ? 2 : 1) + header->trailer;
    return end <= data.size();
}

// Whether the name of a sheet record fits: a one-byte count at 6, then (BIFF8) a flags byte.
bool SheetNameFits(std::string_view data, bool biff8) {
    if (data.size() < 7) return false;
    const std::size_t characters = static_cast<unsigned char>(data[6]);
    if (!biff8) return 7 + characters <= data.size();
    return data.size() >= 8 && 8 + characters * ((data[7] & kWideCharacters) != 0 ? 2 : 1) <= data.size();
}

// libfreexl converts the text of these records with the length the record states; a length
// past the record made it copy up to 128 KB from beyond its 8 KB record buffer.
std::optional<std::string> TextRecordProblem(const std::vector<Record>& records) {
    if (records.empty() || records.front().type != kBeginningOfFile || records.front().data.size() < 2) {
        return std::nullopt;  // not a BIFF5/8 stream; libfreexl reads no such records then
    }
    const bool biff8 = Le16(records.front().data, 0) == kBiff8;
    for (const Record& record : records) {
        if (record.type == kFormat && biff8 && !StringFits(record.data, 2)) {
            return "number format text runs past its record";
        }
        if (record.type == kLabel) {
            const bool fits =
                biff8 ? StringFits(record.data, 6)
                      : record.data.size() >= 8 && 8 + std::size_t{Le16(record.data, 6)} <= record.data.size();
            if (!fits) return "cell text runs past its record";
        }
        if (record.type == kSheet && !SheetNameFits(record.data, biff8)) return "sheet name runs past its record";
    }
    return std::nullopt;
}

// The shared string table: the table record and the continuation records right after it,
// read string by string as the format lays them out. libfreexl follows a string into the
// next record only once and copies the rest of it without looking at that record's length,
// and it reads a string's header wherever the previous string's extra data ended; so a
// string is accepted only where libfreexl reads it within its records.
class SharedStrings final {
public:
    explicit SharedStrings(std::vector<std::string_view> parts) : m_parts(std::move(parts)) {}

    std::optional<std::string> Problem() {
        const std::string_view first = m_parts.front();
        if (first.size() < 8) return "shared string table too short";
        const std::uint32_t count = Le32(first, 4);
        std::size_t bytes = 0;
        for (const std::string_view part : m_parts) bytes += part.size();
        // Each string takes at least three bytes; libfreexl allocates for the stated count.
        if (count > kMostSharedStrings || std::size_t{count} * 3 > bytes - 8) {
            return "shared string count larger than the table holds";
        }
        m_at = 8;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (auto problem = NextString(i + 1 < count)) return problem;
        }
        return std::nullopt;
    }

private:
    std::string_view Part() const { return m_parts[m_part]; }
    std::size_t Left() const { return Part().size() - m_at; }
    bool NextPart() {
        if (m_part + 1 >= m_parts.size()) return false;
        ++m_part;
        m_at = 0;
        return true;
    }

    std::optional<std::string> NextString(bool more) {
        // A string that does not start in what is left of a record starts the next one.
        if (Left() == 0 && !NextPart()) return "shared string count larger than the table holds";
        const auto header = ReadStringHeader(Part(), m_at);
        if (!header) return "shared string header split across records";
        m_at += header->bytes;
        bool continued = false;
        if (auto problem = Characters(*header, &continued)) return problem;
        return Trailer(header->trailer, continued, more);
    }

    // The characters, in this record and perhaps the next, which then starts with a flags
    // byte of its own for the characters it holds.
    std::optional<std::string> Characters(const StringHeader& header, bool* continued) {
        std::size_t width = header.wide ? 2 : 1;
        const std::size_t here = std::min(header.characters, Left() / width);
        m_at += here * width;
        if (here == header.characters) return std::nullopt;
        if (Left() != 0) return "shared string split inside a character";
        if (!NextPart() || Left() == 0) return "shared string runs past the table";
        width = (static_cast<unsigned char>(Part()[m_at]) & kWideCharacters) != 0 ? 2 : 1;
        ++m_at;
        const std::size_t rest = (header.characters - here) * width;
        if (rest > Left()) return "shared string runs past its continuation";
        m_at += rest;
        *continued = true;
        return std::nullopt;
    }

    // Formatting runs and extended data: libfreexl skips them into the next record only for
    // a string that started in this one, and reads the next string's header where they end.
    std::optional<std::string> Trailer(std::size_t bytes, bool continued, bool more) {
        if (bytes <= Left()) {
            m_at += bytes;
            return std::nullopt;
        }
        const std::size_t rest = bytes - Left();
        if (continued || !NextPart() || rest > Left() || (more && rest == Left())) {
            return "shared string formatting runs past its records";
        }
        m_at = rest;
        return std::nullopt;
    }

    std::vector<std::string_view> m_parts;
    std::size_t m_part = 0;
    std::size_t m_at = 0;
};

std::optional<std::string> SharedStringsProblem(const std::vector<Record>& records) {
    bool seen = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].type != kSharedStrings) continue;
        // libfreexl takes a second table for a continuation of the first.
        if (seen) return "more than one shared string table";
        seen = true;
        std::vector<std::string_view> parts{records[i].data};
        for (std::size_t j = i + 1; j < records.size() && records[j].type == kContinue; ++j) {
            parts.push_back(records[j].data);
        }
        if (auto problem = SharedStrings(std::move(parts)).Problem()) return problem;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WorkbookRecordProblem(std::string_view workbook) {
    std::vector<Record> records;
    if (auto problem = SplitRecords(workbook, &records)) return problem;
    if (auto problem = DimensionsProblem(records)) return problem;
    if (auto problem = TextRecordProblem(records)) return problem;
    return SharedStringsProblem(records);
}

}  // namespace velmora::server::catalogue
