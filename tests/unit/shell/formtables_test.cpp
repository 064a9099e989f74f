/*
 * Pins the constant tables behind the search form: the five sort keys with captions and tooltip
 * meanings, twenty credit levels in four groups of five, and the area list of five groups followed
 * by single places. It also pins the fixed window texts. CaptureQuery picks from these tables by
 * the form's indexes, so moving an entry changes what a given index sends.
 */
#include "shell/formtables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace velmora::shell {
namespace {

// The key at each index is the sort value sent for that sort index.
TEST(SortKeys, KeysInPickerOrder) {
    EXPECT_EQ(sort_keys[0].key, "commissionVolume_desc");
    EXPECT_EQ(sort_keys[1].key, "price_asc");
    EXPECT_EQ(sort_keys[2].key, "price_desc");
    EXPECT_EQ(sort_keys[3].key, "credit_desc");
    EXPECT_EQ(sort_keys[4].key, "commissionNum_desc");
}

// Captions are spaces only, of lengths 1, 2, 3, 5 and 8, so no two are equal.
TEST(SortKeys, CaptionsAreOneTwoThreeFiveAndEightSpaces) {
    EXPECT_EQ(sort_keys[0].caption, " ");
    EXPECT_EQ(sort_keys[1].caption, "  ");
    EXPECT_EQ(sort_keys[2].caption, "   ");
    EXPECT_EQ(sort_keys[3].caption, "     ");
    EXPECT_EQ(sort_keys[4].caption, "        ");
}

TEST(SortKeys, MeaningsForTooltips) {
    // Entry 0 is only checked for the phrase meaning default sorting. Entries 1 to 4 read: price
    // low to high, price high to low, credit high to low, sales high to low.
    EXPECT_NE(sort_keys[0].meaning.find("默认排序"), std::string_view::npos);
    EXPECT_EQ(sort_keys[1].meaning, "价格从低到高");
    EXPECT_EQ(sort_keys[2].meaning, "价格从高到低");
    EXPECT_EQ(sort_keys[3].meaning, "信用从高到低");
    EXPECT_EQ(sort_keys[4].meaning, "销量从高到低");
}

TEST(CreditLevels, GroupBoundariesAndDefaults) {
    EXPECT_EQ(credit_levels[0], "1heart");
    EXPECT_EQ(credit_levels[4], "5heart");
    EXPECT_EQ(credit_levels[5], "1diamond");
    EXPECT_EQ(credit_levels[9], "5diamond");
    EXPECT_EQ(credit_levels[10], "1crown");
    EXPECT_EQ(credit_levels[14], "5crown");
    EXPECT_EQ(credit_levels[15], "1goldencrown");
    EXPECT_EQ(credit_levels[19], "5goldencrown");
    // The defaults are indexes 4 and 19, the credit indexes the example form in the query tests
    // starts from.
    EXPECT_EQ(credit_levels[kDefaultCreditFrom], "5heart");
    EXPECT_EQ(credit_levels[kDefaultCreditTo], "5goldencrown");
}

TEST(CreditLevels, EveryNameAndMeaningFollowsItsIndex) {
    constexpr std::string_view kNames[] = {"heart", "diamond", "crown", "goldencrown"};
    constexpr std::string_view kShown[] = {"心", "钻", "冠", "金冠"};
    for (std::size_t i = 0; i < credit_levels.size(); ++i) {
        // For index i the digit is 1 + i % 5 and the group is i / 5; for example, index 12 gives
        // 3crown.
        const std::string digit(1, static_cast<char>('1' + i % 5));
        EXPECT_EQ(credit_levels[i], digit + std::string(kNames[i / 5])) << i;
        EXPECT_EQ(credit_level_meanings[i], digit + std::string(kShown[i / 5])) << i;
    }
    EXPECT_EQ(credit_level_meanings[9], "5钻");
    EXPECT_EQ(credit_level_meanings[19], "5金冠");
}

TEST(AreaValues, TheFiveGroups) {
    EXPECT_EQ(area_values[0].text, "所有地区");
    EXPECT_EQ(area_values[0].value, "");
    EXPECT_EQ(area_values[1].text, "江浙沪");
    EXPECT_EQ(area_values[1].value, "江苏,浙江,上海");
    EXPECT_EQ(area_values[2].text, "珠三角");
    EXPECT_EQ(area_values[2].value, "广州,深圳,中山,珠海,佛山,东莞,惠州");
    EXPECT_EQ(area_values[3].text, "港澳台");
    EXPECT_EQ(area_values[3].value, "香港,澳门,台湾");
    EXPECT_EQ(area_values[4].text, "海外");
    EXPECT_EQ(area_values[4].value,
              "美国,英国,法国,瑞士,澳洲,新西兰,加拿大,奥地利,韩国,日本,德国,意大利,西班牙,俄罗斯,泰国,印度,荷兰,"
              "新加坡,其它国家");
}

TEST(AreaValues, PlacesFromIndexFiveSendTheirOwnText) {
    constexpr std::string_view kPlaces[] = {
        "北京", "香港", "上海", "杭州",   "广州", "深圳",   "南京", "武汉", "天津", "成都", "哈尔滨", "重庆",
        "宁波", "无锡", "济南", "苏州",   "温州", "青岛",   "沈阳", "福州", "西安", "长沙", "合肥",   "南宁",
        "南昌", "郑州", "厦门", "大连",   "常州", "石家庄", "东莞", "安徽", "福建", "甘肃", "广东",   "广西",
        "贵州", "海南", "河北", "黑龙江", "河南", "湖北",   "湖南", "江苏", "江西", "吉林", "辽宁",   "内蒙古",
        "宁夏", "青海", "山东", "山西",   "陕西", "四川",   "新疆", "西藏", "云南", "浙江",
    };
    // Fifty-eight places start at index 5, so the last one, 浙江, sits at index 62.
    static_assert(std::size(kPlaces) == 58);
    for (std::size_t i = 5; i < area_values.size(); ++i) {
        EXPECT_EQ(area_values[i].text, kPlaces[i - 5]) << i;
        EXPECT_EQ(area_values[i].value, area_values[i].text) << i;
    }
    EXPECT_EQ(area_values[5].text, "北京");
    EXPECT_EQ(area_values[35].text, "东莞");
    EXPECT_EQ(area_values[62].text, "浙江");
}

TEST(AreaValues, EntryTextsAreDistinct) {
    std::set<std::string_view> texts;
    for (const AreaEntry& entry : area_values) texts.insert(entry.text);
    // Equal sizes mean no text repeats, so a text alone identifies its entry.
    EXPECT_EQ(texts.size(), area_values.size());
}

TEST(WindowTexts, ViewModesAndCaptions) {
    EXPECT_EQ(kViewModes[0], "列表");
    EXPECT_EQ(kViewModes[1], "大图");
    EXPECT_EQ(kAllCategoriesCaption, "所有类目");
    // The category id that CategoryEntriesFromReply leaves out of category lists.
    EXPECT_EQ(kHiddenCategoryId, "2813");
    EXPECT_EQ(kNormalCaption, "Velmora V1.0");
}

}  // namespace
}  // namespace velmora::shell
