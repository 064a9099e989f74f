/*
 * Checks how commission values become text, how a promotion template is filled from an item, and
 * how the user's template is stored. RenderPromotion replaces each known {name} with an item field
 * and drops lines whose placeholders all came out empty; RenderPromotions joins several items. The
 * stored template falls back to the default when missing or saved empty, and is capped at
 * kMaxPromotionTemplateBytes.
 */
#include "userdata/promotion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../../fixtures/tempdir.h"
#include "userdata/commission.h"
#include "userdata/promotiontemplate.h"

namespace velmora::userdata {
namespace {

using service::Tbk_Items_Info;

// Fills every field a placeholder reads, so the placeholder test can expect no empty result;
// total_results, commission_num, commission_volume and seller_credit_score stay empty.
Tbk_Items_Info SampleItem() {
    Tbk_Items_Info item;
    item.nick = "数码小店";
    item.title = "<span class=H>手机</span>壳 防摔 <b>透明</b>";
    item.price = "12.30";
    item.pic_url = "http://127.0.0.1:8686/pic/42";
    item.num_iid = "42";
    item.click_url = "http://127.0.0.1:8686/click?id=42&pid=mm_1_2_3";
    item.commission = "3.20";
    item.commission_rate = "800.00";
    item.shop_click_url = "http://127.0.0.1:8686/shop/7";
    item.item_location = "浙江 杭州";
    item.volume = "456";
    return item;
}

struct CommissionCase {
    std::string commission;
    std::string rate;
    std::string amountText;
    std::string rateText;
    std::string text;
};

// The rate is divided by 100, and both values round half up to two places: 1234.56 gives 12.3456,
// so 12.35%; 0.125 yuan gives 0.13 and 0.124 gives 0.12. A value that is not a plain non-negative
// decimal, such as "3.", ".5", "1e3" or " 500", counts as not sent. CommissionText leaves out
// whatever was not sent.
TEST(Commission, ReadsYuanAndHundredthsOfAPercent) {
    const CommissionCase cases[] = {
        {"3.20", "800.00", "3.20", "8.00%", "佣金 ¥3.20 (8.00%)"},
        {"3.2", "1234.56", "3.20", "12.35%", "佣金 ¥3.20 (12.35%)"},  // rounded half up
        {"0.125", "50", "0.13", "0.50%", "佣金 ¥0.13 (0.50%)"},
        {"0.124", "1234.49", "0.12", "12.34%", "佣金 ¥0.12 (12.34%)"},
        {"12", "10000", "12.00", "100.00%", "佣金 ¥12.00 (100.00%)"},
        {"0.00", "0.00", "0.00", "0.00%", "佣金 ¥0.00 (0.00%)"},  // sent, and zero
        {"3.20", "", "3.20", "", "佣金 ¥3.20"},
        {"", "800.00", "", "8.00%", "佣金比例 8.00%"},
        {"", "", "", "", ""},  // not sent: nothing to show
        // Not a plain decimal: counts as not sent.
        {"-1.00", "abc", "", "", ""},
        {"1e3", " 500", "", "", ""},
        {"3.", ".5", "", "", ""},
        {"3,20", "8%", "", "", ""},
        {"1234567890123456", "1.2.3", "", "", ""},
    };
    for (const CommissionCase& c : cases) {
        Tbk_Items_Info item;
        item.commission = c.commission;
        item.commission_rate = c.rate;
        SCOPED_TRACE("commission \"" + c.commission + "\", rate \"" + c.rate + "\"");
        EXPECT_EQ(CommissionAmountText(item), c.amountText);
        EXPECT_EQ(CommissionRateText(item), c.rateText);
        EXPECT_EQ(CommissionText(item), c.text);
    }
}

// The default template shows neither commission nor shop, and the ¥ sign comes from the template
// text, since {价格} alone gives 12.30.
TEST(Promotion, DefaultTemplateGivesPlainTitlePriceSalesAndLink) {
    EXPECT_EQ(RenderPromotion(DefaultPromotionTemplate(), SampleItem()),
              "手机壳 防摔 透明\n"
              "价格：¥12.30\n"
              "30天销量：456件\n"
              "购买链接：http://127.0.0.1:8686/click?id=42&pid=mm_1_2_3");
}

TEST(Promotion, ReplacesPlaceholdersAndDropsLinesLeftEmpty) {
    Tbk_Items_Info noCommission = SampleItem();
    noCommission.commission.clear();
    noCommission.commission_rate.clear();
    const struct {
        std::string tmpl;
        Tbk_Items_Info item;
        std::string expected;
    } cases[] = {
        {"{店铺}|{所在地}|{佣金}|{佣金比例}|{店铺链接}|{图片}|{商品ID}", SampleItem(),
         "数码小店|浙江 杭州|3.20|8.00%|http://127.0.0.1:8686/shop/7|http://127.0.0.1:8686/pic/42|42"},
        {"{标题}{标题}", SampleItem(), "手机壳 防摔 透明手机壳 防摔 透明"},
        // Braces that name no placeholder stay as they are; "{{标题}}" is a placeholder in braces.
        {"{价钱} {} {标题", SampleItem(), "{价钱} {} {标题"},
        {"{{价格}}", SampleItem(), "{12.30}"},
        // A line whose placeholders all come out empty goes; one with any value stays.
        {"{标题}\n佣金：{佣金}（{佣金比例}）\n链接：{链接}", noCommission,
         "手机壳 防摔 透明\n链接：http://127.0.0.1:8686/click?id=42&pid=mm_1_2_3"},
        {"佣金：{佣金} 价格：{价格}", noCommission, "佣金： 价格：12.30"},
        // Lines without placeholders, empty ones included, stay.
        {"好物推荐\n\n{价格}\n", SampleItem(), "好物推荐\n\n12.30\n"},
        {"", SampleItem(), ""},
    };
    // With noCommission, the line holding only the commission placeholders goes, while the line
    // that also holds {价格} stays with an empty gap.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        EXPECT_EQ(RenderPromotion(c.tmpl, c.item), c.expected);
    }
}

TEST(Promotion, EveryListedPlaceholderIsExplainedAndFilled) {
    const std::string help = PlaceholderHelp();
    for (const Placeholder& p : Placeholders()) {
        SCOPED_TRACE(std::string(p.name));
        // Each help line is the name, two spaces, the meaning and a line break.
        EXPECT_NE(help.find(std::string(p.name) + "  " + std::string(p.meaning) + "\n"), std::string::npos);
        const std::string rendered = RenderPromotion(p.name, SampleItem());
        EXPECT_FALSE(rendered.empty());
        // An unfilled or unknown placeholder would stay in braces, so no '{' may remain.
        EXPECT_EQ(rendered.find('{'), std::string::npos);
    }
    EXPECT_GE(Placeholders().size(), 8u);
}

TEST(Promotion, PointsOutUnknownPlaceholdersOnce) {
    // Each unknown name once, in order of first use; {} names nothing, {{链接}} holds the known 链接,
    // and braces across a line break are no placeholder.
    EXPECT_EQ(UnknownPlaceholders("{标题} {价钱} {月销量} {价钱} {} {{链接}} {a\nb}"),
              (std::vector<std::string>{"{价钱}", "{月销量}"}));
    EXPECT_TRUE(UnknownPlaceholders(DefaultPromotionTemplate()).empty());
}

TEST(Promotion, JoinsTheTextsOfSeveralItemsWithAnEmptyLine) {
    SavedItem first{"1", SampleItem(), 0, ""};
    SavedItem second = first;
    second.item.price = "99.00";
    const SavedItem items[] = {first, second};
    // Texts are joined by one empty line, with none after the last.
    EXPECT_EQ(RenderPromotions("{价格}", items), "12.30\n\n99.00");
}

class PromotionTemplateTest : public ::testing::Test {
protected:
    velmora::testing::TempDir m_dir;
    std::filesystem::path m_file = m_dir.Path() / "velmora" / "promotion-template.txt";
};

TEST_F(PromotionTemplateTest, StoresTheUsersTemplateAndFallsBackToTheDefault) {
    // With nothing saved yet, loading gives the default template rather than an error.
    EXPECT_EQ(LoadPromotionTemplate(m_file).value(), DefaultPromotionTemplate());

    ASSERT_TRUE(SavePromotionTemplate(m_file, "{标题}\n只要 {价格} 元！"));
    EXPECT_EQ(LoadPromotionTemplate(m_file).value(), "{标题}\n只要 {价格} 元！");
    struct stat info {};
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(m_file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Saving nothing brings the default back.
    ASSERT_TRUE(SavePromotionTemplate(m_file, ""));
    // An empty template is not stored: the file is removed.
    EXPECT_FALSE(std::filesystem::exists(m_file));
    EXPECT_EQ(LoadPromotionTemplate(m_file).value(), DefaultPromotionTemplate());
}

TEST_F(PromotionTemplateTest, RefusesAnOversizedTemplateAndKeepsTheSavedOne) {
    ASSERT_TRUE(SavePromotionTemplate(m_file, "{标题}"));
    // One byte over the cap is refused as Invalid, and the template saved before stays.
    auto saved = SavePromotionTemplate(m_file, std::string(kMaxPromotionTemplateBytes + 1, 'x'));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(LoadPromotionTemplate(m_file).value(), "{标题}");

    // A file grown past the cap by other means is an Error, not a huge template.
    std::ofstream(m_file, std::ios::binary) << std::string(kMaxPromotionTemplateBytes + 1, 'x');
    EXPECT_FALSE(LoadPromotionTemplate(m_file));
}

}  // namespace
}  // namespace velmora::userdata
