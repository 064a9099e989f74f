/*
 * Drives ImportProductList against a catalogue database seeded with four categories and one old
 * item. The ProductImport fixture writes a list to a temporary file and imports it, keeping the
 * warnings, summary and error. Tests then check which rows went in, which were skipped and on what
 * line, and what the tables hold. Snapshot fingerprints both tables, so failure tests can require
 * the database to be exactly as before. Further tests cover GBK and .xls input, older and newer
 * captions, numeric and length limits, rollback when the warning stream throws, and the exit
 * statuses of RunImportCommand.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "../../fixtures/scopedenv.h"
#include "catalogue/catalogue.h"
#include "catalogue/itemtable.h"
#include "catalogue/productimport.h"
#include "platform/textcodec.h"
#include "testdb.h"

namespace velmora::server::catalogue {
namespace {

using test::QueryHash;
using test::QueryInt;
using test::QueryText;
using test::TempDir;

// Columns out of the back-office's order, captions in their full-width and ASCII spellings,
// columns the importer does not know, quoted cells with commas, quotes and a line break.
const std::string kList =
    "店铺名称,商品价格（单位：元）,商品id,优惠券面额,商品名称,收入比率(%),商品一级类目,商品月销量,卖家旺旺,"
    "商品主图,商品详情页链接地址,淘宝客链接,佣金\n"
    "华为官方旗舰店,5580.00,600000000001,无,\"华为 Mate 60 Pro 5G手机, 全网通\",5.60,手机,1523,华为官方旗舰店,"
    "http://img.alicdn.com/i1/a.jpg,http://item.taobao.com/item.htm?id=600000000001,"
    "https://s.click.taobao.com/t?e=1,312.48\n"
    "\"小雨的\"\"衣橱\"\"\",129.90,600000000002,\"满100减10\n限时\",韩版碎花连衣裙女装,20,女装/女士精品,88,小雨,"
    "//img.alicdn.com/i2/b.jpg,javascript:alert(1),,25.98\n"
    "皂坊,abc,600000000003,,手工皂,5,手工艺品,1,皂坊,,,,\n"
    "皂坊,35.5,600000000004,,冷制精油皂,1.5,手工艺品,0,皂坊,,,,\n"
    ",10,,,没有编号,1,手机,1,x,,,,\n";

class ProductImport : public ::testing::Test {
protected:
    // Categories 16 and 1512 are top level, each with one child. Item 500 sits in 1512 with a
    // province, city and credit score, so tests can see whether an import replaces it or keeps it.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_db.Open(m_dir.Path("catalogue.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
        ASSERT_TRUE(CreateSchema(m_db.Get(), &error)) << error;
        ASSERT_TRUE(
            m_db.Exec("INSERT INTO categories(cid, parent_cid, name, is_parent, sort_order) VALUES"
                      "(16, 0, '女装/女士精品', 1, 1), (1512, 0, '手机', 0, 2),"
                      "(50010850, 16, '连衣裙', 0, 1), (50100001, 1512, '手机', 0, 1);",
                      &error))
            << error;
        ItemInsert item;
        // Existing::Fail makes writing an id that is already present an error. The table is empty
        // here, so the write of item 500 must succeed.
        ASSERT_TRUE(item.Prepare(m_db.Get(), ItemInsert::Existing::Fail, &error)) << error;
        ItemRow old;
        old.numIid = 500;
        old.title = "旧款手机壳";
        old.nick = "old";
        old.priceCents = 990;
        old.cid = 1512;
        old.province = "广东";
        old.city = "深圳";
        old.sellerCreditScore = 7;
        ASSERT_TRUE(item.Write(old)) << sqlite3_errmsg(m_db.Get());
    }

    // The list is written under the temporary folder, so warnings name that path followed by the
    // line, as in ":5:".
    bool Import(const std::string& name, const std::string& bytes) {
        m_dir.Write(name, bytes);
        return ImportFile(m_dir.Path(name));
    }

    // Clears the warnings stream and the error before each run, so a test sees only the output of
    // the latest import.
    bool ImportFile(const std::string& path) {
        m_warnings.str("");
        m_error.clear();
        return ImportProductList(m_db.Get(), path, m_warnings, &m_summary, &m_error);
    }

    // Multiplying the categories hash by 3 keeps two equal table hashes from cancelling under the
    // XOR.
    std::uint64_t Snapshot() {
        return QueryHash(m_db.Get(), "SELECT * FROM items ORDER BY num_iid") ^
               (QueryHash(m_db.Get(), "SELECT * FROM categories ORDER BY cid") * 3);
    }

    // Of the five rows in kList, the first, second and fourth go in. The row priced abc and the
    // row without an id are skipped. 手工艺品 is the only category that was not seeded.
    void ExpectListImported() {
        EXPECT_EQ(m_summary.imported, 3);
        EXPECT_EQ(m_summary.skipped, 2);
        EXPECT_EQ(m_summary.newCategories, 1);
        sqlite3* db = m_db.Get();
        // 5580.00 becomes 558000 cents and 5.60 becomes 560 hundredths. The first-level category
        // 手机 resolves to the existing cid 1512, and the comma inside the quoted title survives.
        EXPECT_EQ(QueryText(db,
                            "SELECT title || '|' || nick || '|' || price_cents || '|' || cid || '|' || volume || '|' "
                            "|| commission_rate || '|' || shop_title || '|' || picture || '|' || detail_url || '|' "
                            "|| source_click_url FROM items WHERE num_iid = 600000000001"),
                  "华为 Mate 60 Pro 5G手机, 全网通|华为官方旗舰店|558000|1512|1523|560|华为官方旗舰店|"
                  "http://img.alicdn.com/i1/a.jpg|http://item.taobao.com/item.htm?id=600000000001|"
                  "https://s.click.taobao.com/t?e=1");
        // A scheme-less picture address gets https; a script address is not kept.
        EXPECT_EQ(QueryText(db,
                            "SELECT shop_title || '|' || cid || '|' || commission_rate || '|' || picture || '|' || "
                            "detail_url FROM items WHERE num_iid = 600000000002"),
                  "小雨的\"衣橱\"|16|2000|https://img.alicdn.com/i2/b.jpg|");
        // What the list does not carry stays unknown.
        EXPECT_EQ(QueryInt(db,
                           "SELECT COUNT(*) FROM items WHERE num_iid > 600000000000 AND province = '' AND city = '' "
                           "AND seller_credit_score IS NULL"),
                  3);
        // The new category is top level and a leaf, and its id is above the largest seeded one,
        // 50100001.
        EXPECT_EQ(QueryText(db,
                            "SELECT parent_cid || '|' || is_parent || '|' || (cid > 50100001) FROM categories "
                            "WHERE name = '手工艺品'"),
                  "0|0|1");
        // The fourth row's item lands in the category that the import created.
        EXPECT_EQ(QueryInt(db,
                           "SELECT cid = (SELECT cid FROM categories WHERE name = '手工艺品') FROM items "
                           "WHERE num_iid = 600000000004"),
                  1);
        // The second row's title, 韩版碎花连衣裙女装, must be stored whole.
        EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM items WHERE instr(title, '碎花连衣裙') > 0"), 1);
        // The bad rows by the line they start on; the quoted line break moves the later rows down one.
        const std::string warnings = m_warnings.str();
        EXPECT_NE(warnings.find(":5: skipped: 商品价格 \"abc\""), std::string::npos) << warnings;
        EXPECT_NE(warnings.find(":7: skipped: no 商品id"), std::string::npos) << warnings;
    }

    TempDir m_dir;
    Database m_db;
    std::ostringstream m_warnings;
    ImportSummary m_summary;
    std::string m_error;
};

TEST_F(ProductImport, Utf8ListWithShuffledColumns) {
    ASSERT_TRUE(Import("list.csv", kList)) << m_error;
    ExpectListImported();
}

TEST_F(ProductImport, Utf8ListWithByteOrderMark) {
    ASSERT_TRUE(Import("list.csv", "\xEF\xBB\xBF" + kList)) << m_error;
    ExpectListImported();
}

// The GBK bytes must not also be valid UTF-8, so the importer has to recognise GBK instead of
// reading the file as UTF-8.
TEST_F(ProductImport, GbkList) {
    const auto gbk = platform::Utf8ToGbk(kList);
    ASSERT_TRUE(gbk.has_value());
    ASSERT_FALSE(platform::IsValidUtf8(*gbk));
    ASSERT_TRUE(Import("list.csv", *gbk)) << m_error;
    ExpectListImported();
}

TEST_F(ProductImport, ExcelList) {
    const std::string path = std::string(VELMORA_CATALOGUE_FIXTURES) + "/product-list.xls";
    ASSERT_TRUE(ImportFile(path)) << m_error;
    EXPECT_EQ(m_summary.imported, 3);
    EXPECT_EQ(m_summary.skipped, 1);
    EXPECT_NE(m_warnings.str().find("product-list.xls:4: skipped: no 商品名称"), std::string::npos) << m_warnings.str();
    // Excel stores numbers as doubles: the id must come back exact, the price to the cent.
    EXPECT_EQ(QueryText(m_db.Get(),
                        "SELECT title || '|' || price_cents || '|' || volume || '|' || commission_rate || "
                        "'|' || cid || '|' || picture FROM items WHERE num_iid = 600000000001"),
              "华为 Mate 60 Pro 5G手机 全网通|699900|1523|150|1512|"
              "http://img.alicdn.com/bao/uploaded/i1/600000000001.jpg");
    EXPECT_EQ(QueryText(m_db.Get(),
                        "SELECT price_cents || '|' || commission_rate || '|' || cid FROM items "
                        "WHERE num_iid = 600000000002"),
              "12990|2000|16");
    EXPECT_EQ(
        QueryText(m_db.Get(), "SELECT price_cents || '|' || commission_rate FROM items WHERE num_iid = 600000000004"),
        "3550|560");
}

// Running services notice a new catalogue by its version: each import that stores rows
// raises it, one that fails leaves it.
TEST_F(ProductImport, EachImportRaisesTheCatalogueVersion) {
    // A freshly created schema reads as version 0. Importing the same list twice raises it twice,
    // and an empty file that fails leaves it at 2.
    EXPECT_EQ(ReadCatalogueVersion(m_db.Get()), 0);
    const std::string list = "商品id,商品名称,商品价格(单位：元),商品一级类目\n500,新款蓝牙耳机,199,手机\n";
    ASSERT_TRUE(Import("list.csv", list)) << m_error;
    EXPECT_EQ(ReadCatalogueVersion(m_db.Get()), 1);
    ASSERT_TRUE(Import("list.csv", list)) << m_error;
    EXPECT_EQ(ReadCatalogueVersion(m_db.Get()), 2);
    EXPECT_FALSE(Import("empty.csv", ""));
    EXPECT_EQ(ReadCatalogueVersion(m_db.Get()), 2);
}

// Id 500 replaces the seeded item instead of failing. Of the two rows with id 501, the later one
// is kept. imported counts all three rows written, while the table ends with two items.
TEST_F(ProductImport, ReplacesAnItemWithTheSameId) {
    const std::string list =
        "商品id,商品名称,商品价格(单位：元),商品一级类目\n"
        "500,新款蓝牙耳机,199,手机\n"
        "501,钢化膜,9.9,手机\n"
        "501,钢化膜 两片装,12.9,手机\n";
    ASSERT_TRUE(Import("list.csv", list)) << m_error;
    EXPECT_EQ(m_summary.imported, 3);
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT COUNT(*) FROM items"), 2);
    EXPECT_EQ(QueryText(m_db.Get(), "SELECT title || '|' || price_cents FROM items WHERE num_iid = 500"),
              "新款蓝牙耳机|19900");
    EXPECT_EQ(QueryText(m_db.Get(), "SELECT title FROM items WHERE num_iid = 501"), "钢化膜 两片装");
    // No title still holds the replaced item's words.
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT COUNT(*) FROM items WHERE instr(title, '旧款手机') > 0"), 0);
}

TEST_F(ProductImport, CaptionsOfOlderAndNewerLists) {
    struct Case {
        const char* header;
        const char* row;
    };
    // The 27-column list has only the short affiliate link; older lists name the page link
    // and the ratio differently, and some spell the brackets in full width.
    const std::vector<Case> cases = {
        {"商品id,商品名称,商品链接,淘宝客短链接(300天内有效),商品价格（单位：元）,收入比率（％）,商品一级类目",
         "900,数据线,http://item.taobao.com/item.htm?id=900,https://s.click.taobao.com/x900,19.90,12.50,3C数码配件"},
        {"商品ID,商品标题,商品详情页链接地址,淘宝客链接,商品价格,佣金比率(%),类目",
         "900,数据线,http://item.taobao.com/item.htm?id=900,https://s.click.taobao.com/x900,19.9,12.5%,3C数码配件"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Import("list.csv", std::string(c.header) + "\n" + c.row + "\n")) << c.header << ": " << m_error;
        EXPECT_EQ(QueryText(m_db.Get(),
                            "SELECT title || '|' || detail_url || '|' || source_click_url || '|' || "
                            "price_cents || '|' || commission_rate || '|' || (cid > 1512) "
                            "FROM items WHERE num_iid = 900"),
                  "数据线|http://item.taobao.com/item.htm?id=900|https://s.click.taobao.com/x900|1990|1250|1")
            << c.header;
    }
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT COUNT(*) FROM categories WHERE name = '3C数码配件'"), 1);
}

// Without a ratio column, the rate comes from commission over price: 4.48 / 80.00 = 5.6%, stored
// as 560 hundredths.
TEST_F(ProductImport, WithoutRatioTheCommissionGivesTheRate) {
    ASSERT_TRUE(Import("list.csv", "商品id,商品名称,商品价格,佣金\n7,充电宝,80.00,4.48\n")) << m_error;
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT commission_rate FROM items WHERE num_iid = 7"), 560);
}

// Each case row carries a number that must be refused once scaled to an integer. For example,
// 999999999999999万 is about 10^19, past int64's 9223372036854775807. The reason names the column.
// The last row's 92233720368547万 is 922337203685470000, which still fits and is imported.
TEST_F(ProductImport, NumbersBeyondTheRangeAreBadRows) {
    struct Case {
        const char* row;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"1,壳,1,999999999999999万,", "商品月销量"},    {"2,壳,1,922337203685477.5808万,", "商品月销量"},
        {"3,壳,1,92233720368547758070,", "商品月销量"}, {"9223372036854775807,壳,1,1,", "商品id"},
        {"4,壳,92233720368547758.07,1,", "商品价格"},   {"5,壳,1,1,92233720368547.75", "佣金"},
    };
    std::string list = "商品id,商品名称,商品价格,商品月销量,佣金\n";
    for (const Case& c : cases) {
        list += std::string(c.row) + "\n";
    }
    list += "6,壳,1,92233720368547万,\n";
    ASSERT_TRUE(Import("huge.csv", list)) << m_error;
    const std::string warnings = m_warnings.str();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string expected =
            m_dir.Path("huge.csv").string() + ":" + std::to_string(i + 2) + ": skipped: " + cases[i].reason;
        EXPECT_NE(warnings.find(expected), std::string::npos) << cases[i].row << "\n" << warnings;
    }
    EXPECT_EQ(m_summary.skipped, static_cast<std::int64_t>(cases.size()));
    EXPECT_EQ(m_summary.imported, 1);
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT volume FROM items WHERE num_iid = 6"), 922337203685470000);
}

TEST_F(ProductImport, OverlongFieldsAndRowsAreBadRowsNamedByLine) {
    // Each row is one case; `bad` is the reason it must be skipped for, empty when it goes in.
    struct Case {
        std::string row;
        std::string bad;
    };
    const std::string url = "http://img.alicdn.com/";
    // 512 ASCII bytes is the title limit and 513 is over it. 510 bytes plus 长, which is three
    // bytes in UTF-8, make 513, so the limit counts bytes, not characters. The picture limit is
    // 2048 bytes, reached exactly by the last case. The eighth case fills a seventh cell the
    // header does not name.
    const std::vector<Case> cases = {
        {"1," + std::string(512, 't') + ",9.9,,,", ""},
        {"2," + std::string(513, 't') + ",9.9,,,", "商品名称 is longer than 512 bytes"},
        {"3," + std::string(510, 't') + "长,9.9,,,", "商品名称 is longer than 512 bytes"},
        {"4,title,9.9," + std::string(257, 'n') + ",,", "卖家旺旺 is longer than 256 bytes"},
        {"5,title,9.9,,," + url + std::string(2049 - url.size(), 'p'), "商品主图 is longer than 2048 bytes"},
        {"6,title,9.9,," + std::string(129, 'c') + ",", "商品一级类目 is longer than 128 bytes"},
        {"7,title," + std::string(65, '9') + ",,,", "商品价格(单位：元) is longer than 64 bytes"},
        // A column the importer does not read still may not hold more than a cell does.
        {"8,title,9.9,,,," + std::string(70000, 'x'), "cell 7 is longer than 65536 bytes"},
        {"9,title,9.9,,," + std::string(300, ','), "more than 256 cells"},
        {"10,title,9.9,,," + url + std::string(2048 - url.size(), 'p'), ""},
    };
    std::string list = "商品id,商品名称,商品价格(单位：元),卖家旺旺,商品一级类目,商品主图\n";
    for (const Case& c : cases) list += c.row + "\n";
    ASSERT_TRUE(Import("long.csv", list)) << m_error;
    const std::string warnings = m_warnings.str();
    std::int64_t skipped = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string line = "long.csv:" + std::to_string(i + 2) + ": skipped: ";
        if (cases[i].bad.empty()) {
            EXPECT_EQ(warnings.find(line), std::string::npos) << i << ": " << warnings.substr(0, 300);
        } else {
            ++skipped;
            EXPECT_NE(warnings.find(line + cases[i].bad), std::string::npos) << i << ": " << warnings.substr(0, 300);
        }
    }
    EXPECT_EQ(m_summary.skipped, skipped);
    EXPECT_EQ(m_summary.imported, static_cast<std::int64_t>(cases.size()) - skipped);
    // The longest stored title is the 512-byte one from the first case.
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT MAX(length(CAST(title AS BLOB))) FROM items"), 512);
}

TEST_F(ProductImport, HostileListsCostTheirCellsNotWhatTheyClaim) {
    const std::string fixtures = VELMORA_CATALOGUE_FIXTURES;
    // Nine cells of every row show one string of 8,000 characters, as title among them.
    ASSERT_TRUE(ImportFile(fixtures + "/shared-long-string.xls")) << m_error;
    EXPECT_EQ(m_summary.imported, 0);
    EXPECT_EQ(m_summary.skipped, 100);
    EXPECT_NE(m_warnings.str().find("shared-long-string.xls:2: skipped: 商品名称 is longer than 512 bytes"),
              std::string::npos)
        << m_warnings.str().substr(0, 300);
    // A title of 20,000 characters, and a list that cannot end.
    ASSERT_TRUE(ImportFile(fixtures + "/long-title.csv")) << m_error;
    EXPECT_EQ(m_summary.imported, 1);
    EXPECT_NE(m_warnings.str().find("long-title.csv:2: skipped: 商品名称 is longer than 512 bytes"), std::string::npos)
        << m_warnings.str();
    const std::uint64_t before = Snapshot();
    EXPECT_FALSE(ImportFile("/dev/zero"));
    EXPECT_NE(m_error.find("/dev/zero is not a file"), std::string::npos) << m_error;
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ProductImport, FailureLeavesTheDatabaseAsItWas) {
    const std::uint64_t before = Snapshot();
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"unclosed quote at the end", kList + "1,\"2,3\n", "not closed"},
        {"no price column", "商品id,商品名称\n1,手机\n", "商品价格"},
        {"neither UTF-8 nor GBK", "商品id,商品名称,商品价格\n1,\xFF\xFF\xFF,1\n", "neither"},
        {"empty", "", "no rows"},
        {"xlsx", std::string("PK\x03\x04", 4) + "rest", ".xls"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Import("bad.csv", c.bytes)) << c.what;
        EXPECT_NE(m_error.find(c.message), std::string::npos) << c.what << ": " << m_error;
        EXPECT_EQ(Snapshot(), before) << c.what;
    }
    // A file that does not exist fails too, and nothing changes.
    EXPECT_FALSE(ImportFile(m_dir.Path("missing.csv")));
    EXPECT_EQ(Snapshot(), before);

    // A store failure after rows and a new category went in: all of it is undone.
    std::string error;
    // The trigger aborts the insert of the fourth item, after the first two rows and the new
    // category 手工艺品 are written. The import must fail with the trigger's message and undo all of
    // it, leaving only the seeded item.
    ASSERT_TRUE(
        m_db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.num_iid = 600000000004 "
                  "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;",
                  &error))
        << error;
    const std::uint64_t withTrigger = Snapshot();
    EXPECT_FALSE(Import("list.csv", kList));
    EXPECT_NE(m_error.find("disk on fire"), std::string::npos) << m_error;
    EXPECT_EQ(Snapshot(), withTrigger);
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT COUNT(*) FROM items"), 1);
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT COUNT(*) FROM categories WHERE name = '手工艺品'"), 0);
}

// Every write fails, and the stream it sits under is set to throw on failure.
class BrokenBuffer final : public std::streambuf {
protected:
    // Both writes report failure, and a stream whose write fails sets badbit.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// With exceptions on badbit, the first warning about a bad row throws std::ios_base::failure out
// of ImportProductList. Autocommit being on again shows no transaction was left open. The snapshot
// shows that the rows written before the throw were rolled back.
TEST_F(ProductImport, AnExceptionDuringTheImportRollsItBack) {
    const std::uint64_t before = Snapshot();
    m_dir.Write("list.csv", kList);
    BrokenBuffer broken;
    std::ostream warnings(&broken);
    warnings.exceptions(std::ios::badbit);
    // The list's bad rows are reported on the stream, which throws after rows went in.
    EXPECT_THROW(ImportProductList(m_db.Get(), m_dir.Path("list.csv"), warnings, &m_summary, &m_error),
                 std::ios_base::failure);
    EXPECT_NE(sqlite3_get_autocommit(m_db.Get()), 0) << "the transaction was left open";
    EXPECT_EQ(Snapshot(), before);
}

// Status 0 reports the count on out and the skipped rows on err. With no data folder, leaving out
// --db is a usage error, 2, and so is leaving out the file. A file that does not exist gives 1. An
// empty expected text is found at position 0, so it checks nothing.
TEST(ProductImportCommand, RunsAndReports) {
    TempDir dir;
    // Without --db the command needs a data folder; with none named it must refuse.
    const velmora::testing::NoDataFolders noDataFolders;
    const std::string db = dir.Path("new.db");
    dir.Write("list.csv", "商品id,商品名称,商品价格(单位：元),商品一级类目\n1,手机壳,9.9,3C数码配件\n2,,1,x\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const std::vector<Case> cases = {
        {{"import", dir.Path("list.csv"), "--db", db}, 0, "imported 1 items", ":3: skipped: no 商品名称"},
        {{dir.Path("list.csv"), "--db=" + db}, 0, "imported 1 items", ""},
        {{"import", dir.Path("list.csv")}, 2, "", "usage"},
        {{"import", "--db", db}, 2, "", "usage"},
        {{"import", dir.Path("none.csv"), "--db", db}, 1, "", "nothing was imported"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunImportCommand(c.args, out, err), c.status) << err.str();
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
    // The import made the catalogue file with its schema.
    Database opened;
    std::string error;
    ASSERT_TRUE(opened.Open(db, SQLITE_OPEN_READONLY, &error)) << error;
    // The command created new.db with its schema, which records schema_version 1. Both successful
    // runs wrote id 1 and skipped the untitled row, so one item remains.
    EXPECT_EQ(QueryText(opened.Get(), "SELECT value FROM meta WHERE key = 'schema_version'"), "1");
    EXPECT_EQ(QueryInt(opened.Get(), "SELECT COUNT(*) FROM items"), 1);
}

}  // namespace
}  // namespace velmora::server::catalogue
