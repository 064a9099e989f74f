#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/compoundfile.h"
#include "catalogue/table.h"

namespace velmora::server::catalogue {
namespace {

std::string FixtureBytes() {
    std::ifstream in(std::string(VELMORA_CATALOGUE_FIXTURES) + "/product-list.xls", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

}  // namespace
}  // namespace velmora::server::catalogue
