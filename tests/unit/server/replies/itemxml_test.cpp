// The item reply writer against a plain one that formats every field of every item from the
// catalogue, element by element, as the service first did: the prepared pieces, the merged
// runs, the highlight on plain titles and the click addresses must give the same bytes.
#include "replies/itemxml.h"

#include <gtest/gtest.h>

#include <thread>

#include "fixturecatalogue.h"
#include "platform/htmltext.h"
#include "platform/urltext.h"
#include "replies/servicereply.h"
#include "text/keywordtext.h"
#include "text/numbertext.h"

namespace velmora::server {
namespace {

// The writer the service had before the prepared pieces, kept as the reference: each field of
// each item compared by name, formatted and escaped on its own.
std::string ReferenceReply(const CatalogueIndex& index, const ItemQueryResult& found,
                           const std::vector<std::string>& fields, const std::vector<std::string>& words,
                           const std::string& pid, const std::string& base) {
    std::string body(kXmlDeclaration);
    body += "<tbk_items_get_response><taobaoke_items list=\"true\">";
    for (const std::uint32_t i : found.items) {
        const ItemView item = index.Item(i);
        const std::string numIid = std::to_string(item.numIid);
        body += "<taobaoke_item>";
        for (const std::string& field : fields) {
            std::string value;
            if (field == "nick") {
                value = item.nick;
            } else if (field == "title") {
                value = HighlightWords(item.title, words, "<span class=H>", "</span>");
            } else if (field == "price") {
                value = FormatCents(item.priceCents);
            } else if (field == "pic_url") {
                value = item.picture.empty() ? base + "pic/" + numIid : std::string(item.picture);
            } else if (field == "num_iid") {
                value = numIid;
            } else if (field == "click_url") {
                value = base + "click?pid=" + pid + "&item=" + numIid;
            } else if (field == "commission") {
                const long double cents = static_cast<long double>(item.priceCents) *
                                          static_cast<long double>(item.commissionRate) / 10000.0L;
                value = FormatCents(static_cast<std::int64_t>(cents + (cents < 0 ? -0.5L : 0.5L)));
            } else if (field == "commission_num") {
                value = std::to_string(item.commissionNum);
            } else if (field == "commission_rate") {
                value = std::to_string(item.commissionRate) + ".00";
            } else if (field == "commission_volume") {
                value = FormatCents(item.commissionVolumeCents);
            } else if (field == "shop_click_url") {
                value = base + "click?pid=" + pid + "&shop=" + platform::UrlComponentEncode(item.nick);
            } else if (field == "seller_credit_score") {
                if (item.credit != 0) value = std::to_string(item.credit);
            } else if (field == "item_location") {
                value = item.province.empty() ? std::string(item.city)
                        : item.city.empty()   ? std::string(item.province)
                                              : std::string(item.province) + " " + std::string(item.city);
            } else if (field == "volume") {
                value = std::to_string(item.volume);
            } else {
                continue;
            }
            body += "<" + field + ">" + platform::XmlEscape(value) + "</" + field + ">";
        }
        body += "</taobaoke_item>";
    }
    return body + "</taobaoke_items><total_results>" + std::to_string(found.total) +
           "</total_results></tbk_items_get_response>";
}

// Titles and names that escaping changes: markup, broken UTF-8, control characters, U+FFFF.
std::vector<testing::FixtureItem> OddItems() {
    std::vector<testing::FixtureItem> items = testing::FixtureItems();
    items.push_back({8001, "手机\xFF坏字节 & <i>x</i>", "A&B店", 100, 1101, "广东", "", 4, false, 1, 1, 1, 1});
    items.push_back({8002, std::string("手机\x01控制\t符 \xEF\xBF\xBF"), "'引号\"", 200, 1101, "", "深圳", std::nullopt,
                     true, 2, 2, 2, 2});
    items.push_back({8003, "\xE6手机 半个字", "x", 300, 1101, "", "", 20, false, 3, 3, 3, 3});
    return items;
}

class ItemXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteCatalogueDatabase(m_dir.Path() / "c.db", OddItems());
        m_index = testing::LoadFixtureIndex(m_dir.Path() / "c.db");
        for (std::uint32_t i = 0; i < m_index->ItemCount(); ++i) m_all.items.push_back(i);
        m_all.total = m_index->ItemCount();
    }
    testing::TempDir m_dir;
    std::unique_ptr<CatalogueIndex> m_index;
    ItemQueryResult m_all;
};

TEST_F(ItemXmlTest, SameBytesAsFieldByFieldForEveryFieldListAndKeyword) {
    const std::string base = "http://h/a&b/";
    const std::string pid = "mm_1_2_3";
    std::vector<std::string> everyField;
    for (std::size_t f = 0; f < kItemFieldCount; ++f) everyField.emplace_back(ItemFieldName(static_cast<ItemField>(f)));
    const std::vector<std::vector<std::string>> fieldLists = {
        everyField,
        {},
        {"title"},
        {"num_iid", "commission", "click_url"},
        {"click_url", "shop_click_url", "nick"},
        {"volume", "price", "unknown", "title", "nick", "seller_credit_score"},
        {"num_iid", "commission", "shop_click_url", "seller_credit_score", "item_location"},
        {"pic_url", "num_iid", "commission_num", "commission_rate", "commission_volume"},
    };
    const std::vector<std::string> keywords = {"", "手机", "iphone 特", "b", "&", "坏", "手机 手", "装t"};
    // 0 bytes: every item prepared per reply; plenty: prepared once and kept.
    for (const std::size_t budget : {std::size_t{0}, std::size_t{1} << 20}) {
        const ItemReplyWriter writer(*m_index, base, budget);
        for (int round = 0; round < 2; ++round) {
            for (const auto& fields : fieldLists) {
                for (const std::string& keyword : keywords) {
                    const auto words = SplitKeywordWords(keyword);
                    EXPECT_EQ(writer.Write(m_all, fields, words, pid),
                              ReferenceReply(*m_index, m_all, fields, words, pid, base))
                        << "budget " << budget << " keyword " << keyword << " fields " << fields.size();
                }
            }
        }
        EXPECT_EQ(writer.PieceBytes() > 0, budget > 0);
    }
}

TEST_F(ItemXmlTest, KeepsPiecesWithinTheBudgetAndAgreesAcrossThreads) {
    // Room for a few items only: the rest are made per reply, with the same bytes.
    const ItemReplyWriter writer(*m_index, "http://h/", 3000);
    const std::vector<std::string> fields = {"title", "nick", "click_url", "volume"};
    const auto words = SplitKeywordWords("手机");
    const std::string expected = ReferenceReply(*m_index, m_all, fields, words, "mm_1_2_3", "http://h/");
    std::vector<std::string> replies(4);
    {
        std::vector<std::jthread> threads;
        for (std::string& reply : replies) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) reply = writer.Write(m_all, fields, words, "mm_1_2_3");
            });
        }
    }
    for (const std::string& reply : replies) EXPECT_EQ(reply, expected);
    EXPECT_GT(writer.PieceBytes(), 0u);
    EXPECT_LE(writer.PieceBytes(), 3000u);
}

}  // namespace
}  // namespace velmora::server
