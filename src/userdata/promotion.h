#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/records.h"
#include "userdata/saveditem.h"

namespace velmora::userdata {

// A promotion text is made from a template in which placeholders such as {标题} stand for
// the item's values. Braces that do not name a placeholder stay as they are.
struct Placeholder {
    std::string_view name;     // with its braces: "{标题}"
    std::string_view meaning;  // for the template dialog: "商品标题（不含搜索高亮）"
};

// Every placeholder, in the order the dialog lists them.
std::span<const Placeholder> Placeholders();

// The list for the dialog: one line per placeholder, "{标题}  商品标题（不含搜索高亮）".
std::string PlaceholderHelp();

// Title, price, 30-day sales and the link, one per line.
std::string_view DefaultPromotionTemplate();

// The template with each placeholder replaced by the item's value. A line whose placeholders
// all come out empty (say, "佣金：{佣金}" for a reply without commission) is left out, so no
// label is left dangling; lines without placeholders stay.
std::string RenderPromotion(std::string_view tmpl, const service::Tbk_Items_Info& item);

// The texts of all items, in the given order, separated by an empty line ("复制全部文案").
std::string RenderPromotions(std::string_view tmpl, std::span<const SavedItem> items);

// The brace pairs in the template that name no placeholder ("{价钱}"), each once, in order of
// appearance: for the dialog to point out a typing mistake.
std::vector<std::string> UnknownPlaceholders(std::string_view tmpl);

}  // namespace velmora::userdata
