/*
 * Tests the picks subcommand of the command-line tool against a selection list built in a
 * temporary directory. The fixture fills the list through SelectionList and keeps the saved items,
 * so expected output is derived from the same data the command reads. TZ is pinned to UTC so added
 * times print the same on any machine. Most tests run the commands in process through
 * RunInProcess; the last one runs the built program and reads its xlsx back with python3 and
 * openpyxl. Exit code 2 marks wrong usage, 1 a missing or foreign file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../../fixtures/scopedenv.h"
#include "../../fixtures/tempdir.h"
#include "../userdata/testsupport.h"
#include "clirun.h"
#include "commands.h"
#include "userdata/exports.h"
#include "userdata/selectionlist.h"

namespace velmora::cli {
namespace {

using testing::CliRun;
using testing::RunInProcess;
using userdata::testing::MakeItem;

// Reads the whole file in binary mode, so bytes such as the CSV's byte order mark and line endings
// compare exactly.
std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using velmora::testing::ScopedEnv;

// A selection list saved the way the window saves it: three items, the second without
// commission.
class PicksCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // m_tz is a member and is already set when SetUp runs; tzset makes the C library reread TZ
        // before any time is formatted.
        tzset();
        auto list = userdata::SelectionList::Open(m_db);
        ASSERT_TRUE(list) << list.error().message;
        // Items 1 to 3 cost "1.50" to "3.50"; item 2 has empty commission fields, and all three
        // are filed under the query "手机".
        for (int n : {1, 2, 3}) {
            service::Tbk_Items_Info item = MakeItem(n);
            item.price = std::to_string(n) + ".50";
            item.commission = n == 2 ? "" : "0.35";
            item.commission_rate = n == 2 ? "" : "1000.00";
            ASSERT_TRUE(list->Add(item, "手机"));
        }
        // Items() lists the newest first, so m_items[0] has key "3" and m_items[2] has key "1".
        m_items = list->Items().value();
    }

    // Declared first, so TZ is set before the other members are built and restored only after they
    // are gone.
    ScopedEnv m_tz{"TZ", "UTC"};
    velmora::testing::TempDir m_dir;
    // This is the path the program uses by default when XDG_DATA_HOME is m_dir, which
    // ReadsTheWindowsOwnFileWithoutDb relies on.
    std::filesystem::path m_db = m_dir.Path() / "velmora" / "picks.db";
    std::vector<userdata::SavedItem> m_items;
};

TEST_F(PicksCliTest, ListPrintsTheNewestFirst) {
    const CliRun run = RunInProcess({"picks", "list", "--db", m_db.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    std::string expected = "key\tadded_at\tprice\tvolume\tcommission\tcommission_rate\ttitle\n";
    for (int n : {3, 2, 1}) {
        const userdata::SavedItem& saved = m_items[static_cast<std::size_t>(3 - n)];
        ASSERT_EQ(saved.key, std::to_string(n));
        // A commission rate of "1000.00" prints as "10.00%", and item 2's empty commission and
        // rate leave two empty fields.
        expected += std::to_string(n) + "\t" + userdata::LocalTimeText(saved.addedAt) + "\t" + std::to_string(n) +
                    ".50\tvolume-" + std::to_string(n) + (n == 2 ? "\t\t" : "\t0.35\t10.00%") + "\t手机壳 " +
                    std::to_string(n) + "\n";
    }
    EXPECT_EQ(run.out, expected);
}

TEST_F(PicksCliTest, ExportsEachFormatToStandardOutputOrAFile) {
    CliRun run = RunInProcess({"picks", "export", "--format", "csv", "--db", m_db.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, userdata::ToCsv(m_items));
    // The CSV begins with the UTF-8 byte order mark.
    EXPECT_TRUE(run.out.starts_with("\xEF\xBB\xBF"));

    run = RunInProcess({"picks", "export", "--format=json", "--db", m_db.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto parsed = nlohmann::json::parse(run.out);
    ASSERT_EQ(parsed.size(), 3u);
    // JSON keeps the newest-first order, and each item keeps the query it was saved under.
    EXPECT_EQ(parsed[0]["key"], "3");
    EXPECT_EQ(parsed[0]["query"], "手机");

    for (const char* format : {"csv", "json", "xlsx"}) {
        const std::filesystem::path out = m_dir.Path(std::string("picks.") + format);
        run = RunInProcess({"picks", "export", "--format", format, "--out", out.string(), "--db", m_db.string()});
        ASSERT_EQ(run.code, 0) << format << ": " << run.err;
        // With --out, nothing goes to standard output.
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(std::filesystem::exists(out)) << format;
    }
    EXPECT_EQ(FileBytes(m_dir.Path("picks.csv")), userdata::ToCsv(m_items));
    EXPECT_EQ(FileBytes(m_dir.Path("picks.json")), userdata::ToJson(m_items));
    EXPECT_EQ(FileBytes(m_dir.Path("picks.xlsx")).substr(0, 2), "PK");  // a zip, as .xlsx files are
}

TEST_F(PicksCliTest, ReadsTheWindowsOwnFileWithoutDb) {
    // With no --db, the command reads the default file under XDG_DATA_HOME, which is m_db.
    ScopedEnv dataHome("XDG_DATA_HOME", m_dir.Path().string());
    const CliRun run = RunInProcess({"picks", "export", "--format", "json"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out).size(), 3u);
}

TEST_F(PicksCliTest, RefusesWrongUsage) {
    // In order: no subcommand, an unknown subcommand, export with no format, an unknown format,
    // xlsx with no --out, an empty --out, an empty --db, and an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {"picks"},
        {"picks", "show"},
        {"picks", "export"},
        {"picks", "export", "--format", "pdf"},
        {"picks", "export", "--format", "xlsx"},  // a binary file needs --out
        {"picks", "export", "--format", "csv", "--out="},
        {"picks", "list", "--db="},
        {"picks", "list", "--verbose"},
    };
    for (const auto& args : cases) {
        const CliRun run = RunInProcess(args);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
}

TEST_F(PicksCliTest, FailsOnAMissingOrForeignFileAndCreatesNothing) {
    const std::filesystem::path missing = m_dir.Path() / "nowhere" / "picks.db";
    CliRun run = RunInProcess({"picks", "list", "--db", missing.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(missing.string()), std::string::npos) << run.err;
    // Listing a missing file must not create its directory.
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));

    const std::filesystem::path foreign = m_dir.Path("catalogue.db");
    // A valid SQLite file whose tables are not a selection list is refused by name.
    ASSERT_TRUE(userdata::testing::RawExec(foreign, "CREATE TABLE items (title TEXT)"));
    run = RunInProcess({"picks", "export", "--format", "csv", "--db", foreign.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("not a Velmora selection list"), std::string::npos) << run.err;
}

// The built program, for the exit status and the streams as a shell sees them.
TEST_F(PicksCliTest, TheProgramExportsAnXlsxThatOpenpyxlReads) {
    // A non-ASCII file name checks that the path survives the command line.
    const std::filesystem::path out = m_dir.Path("选品库.xlsx");
    auto run = userdata::testing::RunProgram(
        {VELMORA_CLI_PATH, "picks", "export", "--format", "xlsx", "--out", out.string(), "--db", m_db.string()});
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->exitCode, 0);
    std::optional<userdata::testing::ProgramRun> read;
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        read = userdata::testing::RunProgram({python, USERDATA_TEST_DIR "/readxlsx.py", out.string()});
        // An exit code of 3 or 127 counts as no usable interpreter, and the next one is tried; if
        // neither works, the test is skipped rather than failed.
        if (read && read->exitCode != 3 && read->exitCode != 127) break;
        read.reset();
    }
    if (!read) GTEST_SKIP() << "no python3 with openpyxl: scripts/install-deps installs python3-openpyxl";
    ASSERT_EQ(read->exitCode, 0);
    const auto book = nlohmann::json::parse(read->out);
    const auto& rows = book["rows"];
    // A header row plus three items. Row 1 is item 3, with price 3.5 and a rate of 1000.00 read
    // back as the fraction 0.1; row 2 is item 2, whose commission cell is empty.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][0]["value"], "手机壳 3");
    EXPECT_DOUBLE_EQ(rows[1][1]["value"].get<double>(), 3.5);
    EXPECT_DOUBLE_EQ(rows[1][4]["value"].get<double>(), 0.1);
    EXPECT_EQ(rows[2][3]["value"], nullptr);  // no commission sent
}

}  // namespace
}  // namespace velmora::cli
