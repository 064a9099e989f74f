/*
 * Tests that ItemInsert writes an ItemRow into the items table of a fresh in-memory catalogue. It
 * checks that each field reaches its own column, that fields a row leaves unset read back as the
 * table's own defaults, and that an existing num_iid is refused or replaced according to the
 * Existing mode passed to Prepare. SetUp gives each test a new database. Row reads items back by
 * joining every column with '|', so one string comparison checks them all.
 */
#include "catalogue/itemtable.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue.h"
#include "testdb.h"

namespace velmora::server::catalogue {
namespace {

using test::QueryInt;
using test::QueryText;

// Every column of one item, in the table's order, as one text.
constexpr const char* kWholeRow =
    "SELECT num_iid || '|' || title || '|' || nick || '|' || price_cents || '|' || picture || '|' || detail_url || "
    "'|' || cid || '|' || province || '|' || city || '|' || ifnull(seller_credit_score, 'null') || '|' || "
    "guarantee || '|' || volume || '|' || commission_rate || '|' || commission_num || '|' || "
    "commission_volume_cents || '|' || shop_title || '|' || source_click_url FROM items WHERE num_iid = ";

// Each test starts from an empty in-memory database with the catalogue schema created. An ASSERT
// in SetUp stops the test before its body if opening or creating the schema fails.
class ItemTable : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
        ASSERT_TRUE(CreateSchema(m_db.Get(), &error)) << error;
    }

    // The item's id is appended as digits to kWholeRow. In SQL a NULL makes a whole ||
    // concatenation NULL, so seller_credit_score, the one column that may be NULL, is wrapped in
    // ifnull and shows as 'null'.
    std::string Row(std::int64_t numIid) { return QueryText(m_db.Get(), kWholeRow + std::to_string(numIid)); }

    Database m_db;
};

TEST_F(ItemTable, EveryFieldLandsInItsOwnColumn) {
    ItemInsert insert;
    std::string error;
    ASSERT_TRUE(insert.Prepare(m_db.Get(), ItemInsert::Existing::Fail, &error)) << error;
    // Every field gets a distinct value, so a value written to the wrong column would show up in
    // the expected string. The Chinese texts check that UTF-8 passes through unchanged.
    ASSERT_TRUE(insert.Write({.numIid = 1,
                              .title = "标题",
                              .nick = "nick",
                              .priceCents = 2,
                              .picture = "http://p/",
                              .detailUrl = "http://d/",
                              .cid = 3,
                              .province = "广东",
                              .city = "深圳",
                              .sellerCreditScore = 4,
                              .guarantee = true,
                              .volume = 5,
                              .commissionRate = 6,
                              .commissionNum = 7,
                              .commissionVolumeCents = 8,
                              .shopTitle = "shop",
                              .sourceClickUrl = "http://c/"}))
        << sqlite3_errmsg(m_db.Get());
    // guarantee = true reads back as 1, since SQLite stores the flag as an integer.
    EXPECT_EQ(Row(1), "1|标题|nick|2|http://p/|http://d/|3|广东|深圳|4|1|5|6|7|8|shop|http://c/");
}

TEST_F(ItemTable, WhatARowDoesNotKnowIsStoredAsTheTableWouldLeaveIt) {
    // The same item once through the table's own defaults and once through a row that gives
    // only what the table requires: both must read back alike, texts empty rather than NULL.
    std::string error;
    // Row 1 goes in through raw SQL that names only the required columns, so the schema's defaults
    // fill the rest.
    ASSERT_TRUE(
        m_db.Exec("INSERT INTO items(num_iid, title, nick, price_cents, cid) VALUES(1, 't', 'n', 9, 16)", &error))
        << error;
    ItemInsert insert;
    ASSERT_TRUE(insert.Prepare(m_db.Get(), ItemInsert::Existing::Fail, &error)) << error;
    ItemRow row;
    row.numIid = 2;
    row.title = "t";
    row.nick = "n";
    row.priceCents = 9;
    row.cid = 16;
    ASSERT_TRUE(insert.Write(row)) << sqlite3_errmsg(m_db.Get());
    // substr(1) drops the leading id digit. Both ids are one digit, so that digit is the only
    // difference the two rows may have.
    EXPECT_EQ(Row(2).substr(1), Row(1).substr(1));
    // The text columns read back empty, the credit score as NULL, and guarantee and the counts as
    // 0.
    EXPECT_EQ(Row(2), "2|t|n|9|||16|||null|0|0|0|0|0||");
}

TEST_F(ItemTable, AKnownItemIsRefusedOrReplacedAsAsked) {
    std::string error;
    ItemRow row;
    row.numIid = 1;
    row.title = "old";
    row.nick = "n";
    row.priceCents = 1;
    row.cid = 16;
    ItemInsert add;
    ASSERT_TRUE(add.Prepare(m_db.Get(), ItemInsert::Existing::Fail, &error)) << error;
    ASSERT_TRUE(add.Write(row)) << sqlite3_errmsg(m_db.Get());
    row.title = "new";
    row.priceCents = 2;
    // With Existing::Fail, a second write of num_iid 1 returns false and the first row's title
    // stays.
    EXPECT_FALSE(add.Write(row));
    EXPECT_EQ(QueryText(m_db.Get(), "SELECT title FROM items WHERE num_iid = 1"), "old");

    ItemInsert replace;
    ASSERT_TRUE(replace.Prepare(m_db.Get(), ItemInsert::Existing::Replace, &error)) << error;
    // The same row written through a Replace statement overwrites the old one. The count of 1
    // shows no second row was added.
    ASSERT_TRUE(replace.Write(row)) << sqlite3_errmsg(m_db.Get());
    EXPECT_EQ(QueryText(m_db.Get(), "SELECT title || '|' || price_cents FROM items WHERE num_iid = 1"), "new|2");
    EXPECT_EQ(QueryInt(m_db.Get(), "SELECT COUNT(*) FROM items"), 1);
}

}  // namespace
}  // namespace velmora::server::catalogue
