#pragma once

#include <array>
#include <string_view>

#include "service/creditlevels.h"

namespace velmora::shell {

// The window's fixed tables and texts: the entries of the search form's pickers, the
// category chooser's rules, the view modes, the captions and the boxes' texts.

struct SortKeyEntry {
    std::string_view caption;  // spaces only: the entry's picture tells the entries apart
    std::string_view key;      // the sort value sent to the service
    std::string_view meaning;  // what the picture means, for its tooltip
};
extern const std::array<SortKeyEntry, 5> sort_keys;

// Index i of both credit pickers stands for credit_levels[i], "1heart" .. "5goldencrown": the
// names the service knows them by.
inline constexpr const std::array<std::string_view, service::kCreditLevels>& credit_levels = service::kCreditLevelNames;
// What a credit level's picture shows, for its tooltip: "1心" .. "5心", "1钻" .. "5钻",
// "1冠" .. "5冠", "1金冠" .. "5金冠".
extern const std::array<std::string_view, 20> credit_level_meanings;

struct AreaEntry {
    std::string_view text;   // shown in the location picker
    std::string_view value;  // sent as the area condition; empty for "所有地区"
};
extern const std::array<AreaEntry, 63> area_values;

inline constexpr int kDefaultCreditFrom = 4;  // "5heart"
inline constexpr int kDefaultCreditTo = 19;   // "5goldencrown"

// The first entry of the category chooser, there whatever the service answers.
inline constexpr std::string_view kAllCategoriesCaption = "所有类目";
// A category the chooser never lists.
inline constexpr std::string_view kHiddenCategoryId = "2813";
// Rows 1 to this of the category reply are listed at most; row 0 never is.
inline constexpr int kMaxListedCategoryRow = 70;

inline constexpr std::array<std::string_view, 2> kViewModes = {"列表", "大图"};

// The window's texts.
inline constexpr std::string_view kNormalCaption = "Velmora V1.0";
inline constexpr std::string_view kUpdatingCaption = "正在更新软件。。。";
inline constexpr std::string_view kSearchingCaption = "正在搜索商品，请稍后......";
inline constexpr std::string_view kNoResultsText = "很抱歉，没有搜索到相关数据  ╮(╯▽╰)╭";
inline constexpr std::string_view kNoResultsTitle = "唉...";
inline constexpr std::string_view kCloseActiveTabText = "关闭当前活动页";
// Shown over the selection list's page while it is empty.
inline constexpr std::string_view kEmptySelectionNotice =
    "选品库还是空的\n\n在搜索结果中把鼠标停在商品上，点“加入选品库”，商品就会收在这里。";
// Shown over the page of a tab whose search found nothing.
inline constexpr std::string_view kNoItemsNotice =
    "没有找到相关商品\n\n换个关键字，或放宽价格、信用、地区的条件再试试。";

}  // namespace velmora::shell
