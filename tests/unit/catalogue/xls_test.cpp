#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/compoundfile.h"
#include "catalogue/table.h"
#include "catalogue/workbookrecords.h"

namespace velmora::server::catalogue {
namespace {

std::string Fixture(const char* name) { return std::string(VELMORA_CATALOGUE_FIXTURES) + "/" + name; }

std::string FixtureBytes() {
    std::ifstream in(Fixture("product-list.xls"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<std::string>> Cells(const std::vector<TableRow>& rows) {
    std::vector<std::vector<std::string>> cells;
    for (const TableRow& row : rows) cells.push_back(row.cells);
    return cells;
}

// Whether `path` reads, in a child process whose address space may grow by no more than
// `room` beyond what it has: a reader that allocates what a sheet declares cannot.
bool ReadsWithin(const std::string& path, std::size_t room) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room;
        const rlimit bound{limit, limit};
        std::vector<TableRow> rows;
        std::string error;
        const bool read = ::setrlimit(RLIMIT_AS, &bound) == 0 && ReadXls(path, &rows, &error) && rows.size() == 5;
        ::_exit(read ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The fixture uses 512-byte sectors; sector n starts at (n + 1) * 512.
std::size_t DirectoryOffset(const std::string& bytes) { return (Le32(bytes, 48) + std::size_t{1}) * 512; }

class XlsContainer : public ::testing::Test {
protected:
    void SetUp() override {
        m_bytes = FixtureBytes();
        ASSERT_GT(m_bytes.size(), 1024u);
        m_path = std::filesystem::temp_directory_path() / ("velmora-xls-test-" + std::to_string(::getpid()) + ".xls");
    }
    void TearDown() override { std::filesystem::remove(m_path); }

    bool Read(const std::string& bytes) {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        return ReadXls(m_path.string(), &m_rows, &m_error);
    }

    std::string m_bytes;
    std::filesystem::path m_path;
    std::vector<TableRow> m_rows;
    std::string m_error;
};

TEST(XlsCells, EveryKindOfCellReadsAsItsText) {
    std::vector<TableRow> rows;
    std::string error;
    ASSERT_TRUE(ReadXls(Fixture("cell-kinds.xls"), &rows, &error)) << error;
    const std::vector<std::vector<std::string>> expected = {
        {"600000000001", "1234", "19.99", "19.5", "0.195", "7", "-3"},
        {"plain", "手机", "共享", "1", "", "2.25", "sum", "", "last"},
        {"later", "second"},
    };
    EXPECT_EQ(Cells(rows), expected);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].line, 4);
}

// Found by a probe: a sheet declaring 65,536 x 256 cells cost 256 MB for its cell table
// whatever it held, and each further sheet as much again: a file of a few kilobytes took
// gigabytes. Such files read as the cells they have, in what those cells need.
TEST(XlsCells, SheetsDeclaringMoreCellsThanTheyHoldReadAsTheirCells) {
    std::vector<TableRow> genuine;
    std::string error;
    ASSERT_TRUE(ReadXls(Fixture("product-list.xls"), &genuine, &error)) << error;
    for (const char* name : {"whole-sheet.xls", "whole-sheet-8-sheets.xls"}) {
        std::vector<TableRow> rows;
        ASSERT_TRUE(ReadXls(Fixture(name), &rows, &error)) << name << ": " << error;
        EXPECT_EQ(Cells(rows), Cells(genuine)) << name;
        EXPECT_TRUE(ReadsWithin(Fixture(name), std::size_t{64} << 20)) << name;
    }
}

TEST_F(XlsContainer, GenuineWorkbookPasses) {
    EXPECT_EQ(CompoundFileProblem(m_bytes), std::nullopt);
    ASSERT_TRUE(Read(m_bytes)) << m_error;
    EXPECT_EQ(m_rows.size(), 5u);
}

// Found by fuzzing: libfreexl converts a directory entry's name with the length the entry
// states, so 19,201 bytes were read from a 128-byte entry on its stack.
TEST_F(XlsContainer, DirectoryNameLongerThanItsFieldIsRefusedBeforeLibfreexlReadsIt) {
    for (const std::size_t entry : {0u, 1u}) {
        std::string bytes = m_bytes;
        const std::size_t lengthAt = DirectoryOffset(bytes) + entry * 128 + 64;
        bytes[lengthAt] = static_cast<char>(0x01);
        bytes[lengthAt + 1] = static_cast<char>(0x4B);
        EXPECT_FALSE(Read(bytes)) << entry;
        EXPECT_NE(m_error.find("directory entry name too long"), std::string::npos) << m_error;
        EXPECT_TRUE(m_rows.empty());
    }
}

// Found by fuzzing: libfreexl allocates the stated size of a stream before reading it, and a
// root entry claiming a mini stream of 3.8 GB in a 5 KB file ran the import out of memory.
TEST_F(XlsContainer, StreamLargerThanTheFileIsRefused) {
    const std::size_t directory = DirectoryOffset(m_bytes);
    ASSERT_LT(directory + 256, m_bytes.size());
    for (const std::size_t entry : {std::size_t{0}, std::size_t{1}}) {  // the root, then the workbook
        std::string changed = m_bytes;
        PutLe32(changed, directory + 128 * entry + 120, 0xE4000000);
        EXPECT_EQ(CompoundFileProblem(changed), "stream larger than the file") << entry;
        EXPECT_FALSE(Read(changed)) << entry;
    }
}

// Found by fuzzing: libfreexl allocates a cell table for every dimensions record of a sheet
// and leaks the earlier ones, up to 256 MB each, so a small file could exhaust memory.
TEST_F(XlsContainer, SheetWithASecondOrAShortDimensionsRecordIsRefused) {
    std::string bytes = m_bytes;
    const std::string dimensions("\x00\x02\x0e\x00", 4);  // type 0x0200, 14 bytes long
    const std::size_t at = bytes.find(dimensions);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(dimensions, at + 1), std::string::npos);
    // The record after it is overwritten with a copy of it.
    bytes.replace(at + 18, 18, m_bytes.substr(at, 18));
    EXPECT_EQ(CompoundFileProblem(bytes), "worksheet with more than one dimensions record");
    EXPECT_FALSE(Read(bytes));
    EXPECT_NE(m_error.find("more than one dimensions record"), std::string::npos) << m_error;

    // Found by fuzzing too: an empty dimensions record made libfreexl take the next bytes for
    // the sheet's size and allocate sixteen million cells (15 s per read under the sanitizers).
    std::string empty = m_bytes;
    empty[at + 2] = '\x00';
    EXPECT_EQ(CompoundFileProblem(empty), "dimensions record too short");

    // And a record longer than any the format has made libfreexl copy past its buffer.
    std::string longRecord = m_bytes;
    longRecord[at + 2] = '\x21';
    longRecord[at + 3] = '\x20';  // 8225 bytes
    EXPECT_EQ(CompoundFileProblem(longRecord), "record longer than the format allows");
}

TEST_F(XlsContainer, BrokenContainersAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
    };
    std::string loop = m_bytes;
    {
        // Point the directory sector's own allocation entry back at itself.
        const std::uint32_t directory = Le32(loop, 48);
        const std::uint32_t firstFatSector = Le32(loop, 76);
        PutLe32(loop, (firstFatSector + std::size_t{1}) * 512 + 4 * directory, directory);
    }
    std::string outside = m_bytes;
    PutLe32(outside, 48, 0x00FFFFFF);
    std::string fatOutside = m_bytes;
    PutLe32(fatOutside, 76, 0x00FFFFFF);
    std::string cutOff = m_bytes;
    PutLe32(cutOff, 56, 0);
    std::string sectorSize = m_bytes;
    sectorSize[30] = 20;
    const std::vector<Case> cases = {
        {"directory chain loops", loop, "directory chain loops"},
        {"directory beyond the end", outside, "directory outside the file"},
        {"allocation table beyond the end", fatOutside, "allocation table outside the file"},
        {"odd sector size", sectorSize, "unsupported sector size"},
        {"mini stream cut-off other than 4096", cutOff, "unsupported mini stream cut-off"},
        {"truncated header", m_bytes.substr(0, 300), "not a compound file"},
        {"truncated after the header", m_bytes.substr(0, 700), "truncated compound file"},
    };
    for (const Case& c : cases) {
        const auto problem = CompoundFileProblem(c.bytes);
        ASSERT_TRUE(problem.has_value()) << c.what;
        EXPECT_EQ(*problem, c.problem) << c.what;
        EXPECT_FALSE(Read(c.bytes)) << c.what;
    }
}

// Found by fuzzing: libfreexl converts a number format's text with the character count the
// record states, so 130,062 bytes were copied out of its 8 KB record buffer.
TEST_F(XlsContainer, NumberFormatTextLongerThanItsRecordIsRefused) {
    // The fixture's only number format: index 0xA4, 7 one-byte characters, "General".
    const std::string format("\x1e\x04\x0c\x00\xa4\x00\x07\x00\x00General", 16);
    const std::size_t at = m_bytes.find(format);
    ASSERT_NE(at, std::string::npos);
    std::string bytes = m_bytes;
    bytes[at + 6] = '\x07';
    bytes[at + 7] = '\xfe';  // 65,031 characters
    bytes[at + 8] = '\x01';  // of two bytes each
    EXPECT_EQ(CompoundFileProblem(bytes), "number format text runs past its record");
    EXPECT_FALSE(Read(bytes));
    EXPECT_NE(m_error.find("number format text runs past its record"), std::string::npos) << m_error;
}

// The fixture's shared string table: 40 strings in one record, the last of them two
// two-byte characters ending the record.
TEST_F(XlsContainer, SharedStringLongerThanTheTableIsRefused) {
    const std::string table("\xfc\x00\x2f\x03\x2e\x00\x00\x00\x28\x00\x00\x00", 12);
    const std::size_t at = m_bytes.find(table);
    ASSERT_NE(at, std::string::npos);
    std::string longer = m_bytes;
    longer[at + 4 + 0x328] = '\x03';  // the last string claims a third character
    EXPECT_EQ(CompoundFileProblem(longer), "shared string runs past the table");
    EXPECT_FALSE(Read(longer));
    EXPECT_NE(m_error.find("shared string runs past the table"), std::string::npos) << m_error;

    std::string counted = m_bytes;
    counted[at + 8] = '\x29';  // 41 strings declared
    EXPECT_EQ(CompoundFileProblem(counted), "shared string count larger than the table holds");
    counted[at + 8] = '\x00';
    counted[at + 10] = '\x00';
    counted[at + 11] = '\x10';  // 268 million strings
    EXPECT_EQ(CompoundFileProblem(counted), "shared string count larger than the table holds");
}

std::string Record(std::uint16_t type, const std::string& data) {
    std::string record{static_cast<char>(type & 0xFF), static_cast<char>(type >> 8),
                       static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8)};
    return record + data;
}

// A globals stream of a BIFF8 workbook: its beginning, a shared string table declaring
// `count` strings whose bytes are `table` and `continued` (a continuation record each),
// and its end.
std::string StreamWithStrings(char count, const std::string& table, const std::vector<std::string>& continued = {}) {
    std::string stream = Record(0x0809, std::string("\x00\x06\x05\x00", 4) + std::string(12, '\0'));
    stream += Record(0x00FC, std::string{count, 0, 0, 0, count, 0, 0, 0} + table);
    for (const std::string& part : continued) stream += Record(0x003C, part);
    return stream + Record(0x000A, "");
}

// A string of three one-byte characters, and the start of one of five two-byte characters
// (two of them here, the rest left for a continuation record).
const std::string kAbc(
    "\x03\x00\x00"
    "abc",
    6);
const std::string kWide(
    "\x05\x00\x01"
    "a\0b\0",
    7);

TEST(WorkbookRecords, SharedStringsSplitAsTheFormatAllowsPass) {
    EXPECT_EQ(WorkbookRecordProblem(StreamWithStrings(2, kAbc + kWide,
                                                      {std::string("\x01"
                                                                   "c\0d\0e\0",
                                                                   7)})),
              std::nullopt);
    // The rest in one-byte characters, then the next string.
    EXPECT_EQ(WorkbookRecordProblem(StreamWithStrings(3, kAbc + kWide,
                                                      {std::string("\x00"
                                                                   "cde",
                                                                   4) +
                                                       kAbc})),
              std::nullopt);
    // A string starting the continuation has no flags byte before it.
    EXPECT_EQ(WorkbookRecordProblem(StreamWithStrings(2, kAbc, {kAbc})), std::nullopt);
    // Formatting runs (one, four bytes) and extended data (two bytes) after the characters.
    const std::string rich(
        "\x02\x00\x0c\x01\x00\x02\x00\x00\x00"
        "ab"
        "RUNS"
        "XX",
        17);
    EXPECT_EQ(WorkbookRecordProblem(StreamWithStrings(2, rich + kAbc)), std::nullopt);
}

TEST(WorkbookRecords, SharedStringsRunningPastTheirRecordsAreRefused) {
    struct Case {
        const char* what;
        std::string stream;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"continuation shorter than the rest",
         StreamWithStrings(1, kWide,
                           {std::string("\x01"
                                        "c\0d\0",
                                        5)}),
         "shared string runs past its continuation"},
        {"no continuation", StreamWithStrings(1, kWide), "shared string runs past the table"},
        {"record ends inside a character",
         StreamWithStrings(1,
                           std::string("\x05\x00\x01"
                                       "a\0b",
                                       6),
                           {"\x01"}),
         "shared string split inside a character"},
        {"header split",
         StreamWithStrings(2, kAbc + std::string("\x03\x00", 2),
                           {std::string("\x00"
                                        "abc",
                                        4)}),
         "shared string header split across records"},
        {"formatting runs past the table",
         StreamWithStrings(1, std::string("\x02\x00\x08\x10\x00"
                                          "ab",
                                          7) +
                                  "RUNS"),
         "shared string formatting runs past its records"},
        {"extended data past the table",
         StreamWithStrings(1, std::string("\x02\x00\x04\xff\xff\xff\xff"
                                          "ab",
                                          9)),
         "shared string formatting runs past its records"},
        {"more strings declared than held", StreamWithStrings(3, kAbc + kAbc),
         "shared string count larger than the table holds"},
        {"a second table", StreamWithStrings(1, kAbc) + Record(0x00FC, std::string("\x01\0\0\0\x01\0\0\0", 8) + kAbc),
         "more than one shared string table"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkbookRecordProblem(c.stream), c.problem) << c.what;
    }
}

TEST(WorkbookRecords, CellTextAndSheetNamesRunningPastTheirRecordsAreRefused) {
    const std::string begin = Record(0x0809, std::string("\x00\x06\x10\x00", 4) + std::string(12, '\0'));
    const std::string cell("\x00\x00\x00\x00\x0f\x00", 6);  // row, column, format
    EXPECT_EQ(WorkbookRecordProblem(begin + Record(0x0204, cell + std::string("\x02\x00\x01"
                                                                              "a\0b\0",
                                                                              7))),
              std::nullopt);
    EXPECT_EQ(WorkbookRecordProblem(begin + Record(0x0204, cell + std::string("\x03\x00\x01"
                                                                              "a\0b\0",
                                                                              7))),
              "cell text runs past its record");
    const std::string sheet("\x00\x00\x00\x00\x00\x00", 6);  // stream offset, visibility, kind
    EXPECT_EQ(WorkbookRecordProblem(begin + Record(0x0085, sheet + std::string("\x02\x01"
                                                                               "a\0b\0",
                                                                               6))),
              std::nullopt);
    EXPECT_EQ(WorkbookRecordProblem(begin + Record(0x0085, sheet + std::string("\x03\x01"
                                                                               "a\0b\0",
                                                                               6))),
              "sheet name runs past its record");
}

}  // namespace
}  // namespace velmora::server::catalogue
