/*
 * Checks the three export formats on the same two saved items: CSV byte for byte as text and as a
 * file, JSON by parsing it back, and XLSX by reading it with openpyxl through a helper script. The
 * fixture pins the local zone to UTC+8 so added times come out fixed. A refused XLSX export must
 * keep the older file and leave nothing beside it.
 */
#include "userdata/exports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../../fixtures/tempdir.h"
#include "testsupport.h"

namespace velmora::userdata {
namespace {

using nlohmann::json;

constexpr std::int64_t kMay1st = 1714530896;  // 2024-05-01 02:34:56 UTC, 10:34:56 in UTC+8

// An ordinary item whose title carries search markup, a comma and quotes; a rate of "800.00" is
// hundredths of a percent, so the exports show 8.00%.
SavedItem Plain() {
    SavedItem saved;
    saved.key = "42";
    saved.addedAt = kMay1st;
    saved.query = "手机";
    service::Tbk_Items_Info& item = saved.item;
    item.nick = "数码小店";
    item.title = "<span class=H>手机</span>壳, \"防摔\"";
    item.price = "12.30";
    item.total_results = "1234";
    item.pic_url = "http://127.0.0.1:8686/pic/42";
    item.num_iid = "42";
    item.click_url = "http://127.0.0.1:8686/click?id=42&pid=mm_1_2_3";
    item.commission = "3.20";
    item.commission_num = "17";
    item.commission_rate = "800.00";
    item.commission_volume = "54.40";
    item.shop_click_url = "http://127.0.0.1:8686/shop/7";
    item.seller_credit_score = "12";
    item.item_location = "浙江 杭州";
    item.volume = "456";
    return saved;
}

// Texts a spreadsheet would run as formulas, a line break, no commission and a price that is
// not a number.
SavedItem Hostile() {
    SavedItem saved;
    saved.key = "http://127.0.0.1:8686/click?id=43";
    saved.addedAt = kMay1st + 60;
    saved.item.title = "=1+1\n第二行";
    saved.item.price = "abc";
    saved.item.nick = "+cmd";
    saved.item.item_location = "-1";
    saved.item.click_url = "http://127.0.0.1:8686/click?id=43";
    return saved;
}

// Exports write times in the local zone; these tests pin it to UTC+8.
class ExportsTest : public ::testing::Test {
protected:
    // The old TZ is kept before it is overwritten so TearDown can put it back; tzset makes the C
    // library read the new value.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) m_savedTz = tz;
        setenv("TZ", "CST-8", 1);
        tzset();
    }
    void TearDown() override {
        if (m_savedTz) {
            setenv("TZ", m_savedTz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // gtest builds a new fixture for each test, so items pushed in one test never reach another.
    std::vector<SavedItem> m_items = {Plain(), Hostile()};
    velmora::testing::TempDir m_dir;

private:
    std::optional<std::string> m_savedTz;
};

// Binary mode keeps the CRLF line ends and the BOM exactly as written.
std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Entry order is unspecified; the one use compares a folder that should hold a single file.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST_F(ExportsTest, CsvHasABomQuotesByRfc4180AndDisarmsFormulas) {
    // Markup is stripped from titles, and a field with a comma or quote is quoted with its quotes
    // doubled. In the second row the texts starting with =, + and - get a leading apostrophe, the
    // line break stays inside quotes, "abc" stays as is, and missing fields are empty. Its time is
    // kMay1st + 60, which gives 10:35:56.
    const std::string expected =
        "\xEF\xBB\xBF"
        "标题,价格,30天销量,佣金,佣金比例,店铺,所在地,推广链接,图片,加入时间\r\n"
        "\"手机壳, \"\"防摔\"\"\",12.30,456,3.20,8.00%,数码小店,浙江 杭州,"
        "http://127.0.0.1:8686/click?id=42&pid=mm_1_2_3,http://127.0.0.1:8686/pic/42,2024-05-01 10:34:56\r\n"
        "\"'=1+1\n第二行\",abc,,,,'+cmd,'-1,http://127.0.0.1:8686/click?id=43,,2024-05-01 10:35:56\r\n";
    EXPECT_EQ(ToCsv(m_items), expected);

    const std::filesystem::path file = m_dir.Path("选品库.csv");
    ASSERT_TRUE(WriteCsv(m_items, file));
    EXPECT_EQ(FileBytes(file), expected);
}

TEST_F(ExportsTest, JsonCarriesEveryFieldWithPlainTitles) {
    SavedItem broken = Plain();
    broken.item.title = "坏\xFF字";
    m_items.push_back(broken);
    // The invalid byte in the third title must come out as U+FFFD, or json::parse would throw on
    // the output.
    const json parsed = json::parse(ToJson(m_items));
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 3u);
    const json& first = parsed[0];
    EXPECT_EQ(first["key"], "42");
    EXPECT_EQ(first["added_at"], kMay1st);
    EXPECT_EQ(first["query"], "手机");
    EXPECT_EQ(first["title"], "手机壳, \"防摔\"");
    for (std::size_t i = 0; i < service::Tbk_Items_Info::kFieldCount; ++i) {
        const char* name = service::Tbk_Items_Info::kFields.names[i];
        if (std::string(name) != "title") {
            EXPECT_EQ(first[name], Plain().item[i]) << name;
        }
    }
    // Key, added_at and query, plus each item field once; title is one of the fields, given in its
    // plain form.
    EXPECT_EQ(first.size(), 3 + service::Tbk_Items_Info::kFieldCount);
    EXPECT_EQ(parsed[1]["title"], "=1+1\n第二行");
    EXPECT_EQ(parsed[2]["title"], "坏\xEF\xBF\xBD字");
}

TEST_F(ExportsTest, XlsxReadsBackInOpenpyxlWithNumbersDatesAndTexts) {
    const std::filesystem::path file = m_dir.Path("选品库.xlsx");
    auto written = WriteXlsx(m_items, file);
    ASSERT_TRUE(written) << written.error().message;
    // The system's interpreter first: python3-openpyxl is installed for it, and a python3 that
    // comes first on PATH (a version manager's) may not have it.
    std::optional<testing::ProgramRun> run;
    // A run that could not start, or exit code 3 or 127, makes the loop try the next interpreter;
    // when none is left, run stays empty and the test is skipped.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        run = testing::RunProgram({python, USERDATA_TEST_DIR "/readxlsx.py", file.string()});
        if (run && run->exitCode != 3 && run->exitCode != 127) break;
        run.reset();
    }
    if (!run) GTEST_SKIP() << "no python3 with openpyxl: scripts/install-deps installs python3-openpyxl";
    ASSERT_EQ(run->exitCode, 0);
    const json book = json::parse(run->out);
    EXPECT_EQ(book["sheets"], json::array({"选品库"}));
    const json& rows = book["rows"];
    ASSERT_EQ(rows.size(), 3u);

    std::vector<std::string> headers;
    for (const json& cell : rows[0]) headers.push_back(cell["value"]);
    EXPECT_EQ(headers, (std::vector<std::string>{"标题", "价格", "30天销量", "佣金", "佣金比例", "店铺", "所在地",
                                                 "推广链接", "图片", "加入时间"}));

    const json& plain = rows[1];
    EXPECT_EQ(plain[0]["value"], "手机壳, \"防摔\"");
    // The price 12.30 is a number cell with a two-place format, and the rate 800.00 is stored as
    // 0.08 under a percent format.
    EXPECT_EQ(plain[1]["type"], "n");
    EXPECT_DOUBLE_EQ(plain[1]["value"].get<double>(), 12.3);
    EXPECT_EQ(plain[1]["format"], "0.00");
    EXPECT_EQ(plain[2]["value"], 456);
    EXPECT_DOUBLE_EQ(plain[3]["value"].get<double>(), 3.2);
    EXPECT_DOUBLE_EQ(plain[4]["value"].get<double>(), 0.08);
    EXPECT_EQ(plain[4]["format"], "0.00%");
    EXPECT_EQ(plain[5]["value"], "数码小店");
    EXPECT_EQ(plain[6]["value"], "浙江 杭州");
    EXPECT_EQ(plain[7]["value"], "http://127.0.0.1:8686/click?id=42&pid=mm_1_2_3");
    EXPECT_EQ(plain[8]["value"], "http://127.0.0.1:8686/pic/42");
    // The added time is a date cell in local time with no zone: 10:34:56 for UTC+8.
    EXPECT_EQ(plain[9]["type"], "d");
    EXPECT_EQ(plain[9]["value"], "2024-05-01T10:34:56");

    // A formula-looking title is a text cell, never a formula; a price that is no number stays text.
    const json& hostile = rows[2];
    EXPECT_EQ(hostile[0]["type"], "s");
    EXPECT_EQ(hostile[0]["value"], "=1+1\n第二行");
    EXPECT_EQ(hostile[1]["type"], "s");
    EXPECT_EQ(hostile[1]["value"], "abc");
    // The empty commission is a blank cell, so it reads back as null and not as an empty string.
    EXPECT_EQ(hostile[3]["value"], nullptr);
    EXPECT_EQ(hostile[5]["value"], "+cmd");
}

TEST_F(ExportsTest, AFailedExportLeavesTheEarlierFileWhole) {
    const std::filesystem::path file = m_dir.Path("picks.xlsx");
    ASSERT_TRUE(WriteXlsx(m_items, file));
    const std::string before = FileBytes(file);

    SavedItem tooLong = Plain();
    tooLong.item.title.assign(40000, 'x');  // over a cell's 32767 characters
    m_items.push_back(tooLong);
    auto written = WriteXlsx(m_items, file);
    // The refused export must leave picks.xlsx byte for byte as before and no other file in the
    // folder.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_EQ(FolderNames(m_dir.Path()), std::vector<std::string>{"picks.xlsx"});  // no temporary left

    // Neither writer creates a missing parent folder; both report failure.
    EXPECT_FALSE(WriteCsv(m_items, m_dir.Path() / "missing" / "picks.csv"));
    EXPECT_FALSE(WriteXlsx(m_items, m_dir.Path() / "missing" / "picks.xlsx"));
}

}  // namespace
}  // namespace velmora::userdata
