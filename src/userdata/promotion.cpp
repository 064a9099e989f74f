/*
 * Turns a template with brace placeholders into promotion text for saved items. A fixed table
 * pairs each placeholder's name and dialog description with a function that reads the value from
 * an item, and a name-and-meaning list is built from it once for the dialog. ScanBraces splits
 * text into plain runs and brace candidates. RenderLine uses it on one line, RenderPromotion runs
 * it over each line and drops lines whose placeholders all came out empty, and UnknownPlaceholders
 * reuses the same scanner to collect brace pairs that match no entry.
 */
#include "userdata/promotion.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "userdata/commission.h"
#include "view/htmlsafety.h"

namespace velmora::userdata {

namespace {

using service::Tbk_Items_Info;

// The value functions capture nothing, so the lambdas in the table convert to this plain function
// pointer.
struct PlaceholderValue {
    Placeholder placeholder;
    std::string (*value)(const Tbk_Items_Info&);
};

// The order here is the order Placeholders() and PlaceholderHelp() list. The array size has to
// change with each added or removed entry.
const std::array<PlaceholderValue, 11> kPlaceholders = {{
    {{"{标题}", "商品标题（不含搜索高亮）"}, [](const Tbk_Items_Info& i) { return view::PlainTitle(i.title); }},
    {{"{价格}", "价格（元）"}, [](const Tbk_Items_Info& i) { return i.price; }},
    {{"{月销}", "30天销量（件）"}, [](const Tbk_Items_Info& i) { return i.volume; }},
    {{"{链接}", "推广链接（商品的购买链接）"}, [](const Tbk_Items_Info& i) { return i.click_url; }},
    {{"{佣金}", "每件佣金（元）"}, [](const Tbk_Items_Info& i) { return CommissionAmountText(i); }},
    {{"{佣金比例}", "佣金比例（如 8.00%）"}, [](const Tbk_Items_Info& i) { return CommissionRateText(i); }},
    {{"{店铺}", "卖家（掌柜昵称）"}, [](const Tbk_Items_Info& i) { return i.nick; }},
    {{"{所在地}", "商品所在地"}, [](const Tbk_Items_Info& i) { return i.item_location; }},
    {{"{店铺链接}", "店铺推广链接"}, [](const Tbk_Items_Info& i) { return i.shop_click_url; }},
    {{"{图片}", "商品图片地址"}, [](const Tbk_Items_Info& i) { return i.pic_url; }},
    {{"{商品ID}", "商品编号"}, [](const Tbk_Items_Info& i) { return i.num_iid; }},
}};

// Filled once during static initialisation by copying the name and meaning out of each table
// entry. kPlaceholders is defined earlier in this file, so it is already set when this runs.
const std::array<Placeholder, kPlaceholders.size()> kPlaceholderList = [] {
    std::array<Placeholder, kPlaceholders.size()> list{};
    std::transform(kPlaceholders.begin(), kPlaceholders.end(), list.begin(),
                   [](const PlaceholderValue& p) { return p.placeholder; });
    return list;
}();

// Compares the whole candidate, braces included, byte for byte: "{标题}" matches, but "{ 标题}" does
// not.
const PlaceholderValue* FindPlaceholder(std::string_view name) {
    const auto found = std::find_if(kPlaceholders.begin(), kPlaceholders.end(),
                                    [name](const PlaceholderValue& p) { return p.placeholder.name == name; });
    return found == kPlaceholders.end() ? nullptr : &*found;
}

// Walks `text`, calling `literal` for plain text and `brace` for each "{...}" that has no
// other "{" inside; `brace` answers whether it took the pair (a placeholder). A pair it does not
// take goes out as text from its "{" on, so "{{标题}}" is a placeholder in braces.
void ScanBraces(std::string_view text, const std::function<void(std::string_view)>& literal,
                const std::function<bool(std::string_view)>& brace) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        literal(text.substr(at, open - at));
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) {
            at = open;
            break;
        }
        // A rejected candidate emits only its "{" and scanning resumes one byte later, so an inner
        // "{" gets its own try. For "{{标题}}", "{{标题}" is rejected, then "{标题}" is taken and the
        // final "}" goes out as text. An unclosed "{" sends the rest out as text.
        if (brace(text.substr(open, close - open + 1))) {
            at = close + 1;
        } else {
            literal(text.substr(open, 1));
            at = open + 1;
        }
    }
    literal(text.substr(at));
}

// One line of the template, or nullopt when it named placeholders and all came out empty.
std::optional<std::string> RenderLine(std::string_view line, const Tbk_Items_Info& item) {
    std::string out;
    // named counts the placeholders found and filled counts those with a non-empty value. For
    // "佣金：{佣金}" with an empty commission, named=1 and filled=0, so the line is dropped. A line
    // without placeholders has named=0 and is kept, even when it is empty.
    int named = 0;
    int filled = 0;
    ScanBraces(
        line, [&out](std::string_view text) { out += text; },
        [&](std::string_view candidate) {
            const PlaceholderValue* placeholder = FindPlaceholder(candidate);
            if (placeholder == nullptr) return false;
            const std::string value = placeholder->value(item);
            ++named;
            if (!value.empty()) ++filled;
            out += value;
            return true;
        });
    if (named > 0 && filled == 0) return std::nullopt;
    return out;
}

}  // namespace

std::span<const Placeholder> Placeholders() { return kPlaceholderList; }

// Each line is the name, two spaces and the meaning, and every line ends with '\n', the last one
// included.
std::string PlaceholderHelp() {
    std::string help;
    for (const Placeholder& p : kPlaceholderList) {
        help += p.name;
        help += "  ";
        help += p.meaning;
        help += '\n';
    }
    return help;
}

std::string_view DefaultPromotionTemplate() { return "{标题}\n价格：¥{价格}\n30天销量：{月销}件\n购买链接：{链接}"; }

std::string RenderPromotion(std::string_view tmpl, const service::Tbk_Items_Info& item) {
    std::string out;
    bool first = true;
    std::size_t start = 0;
    // Using <= gives the text after the last newline its own pass; find returns npos there and min
    // clamps it to the end. "a\nb" renders "a" (start 0, end 1) and then "b" (start 2, end 3), and
    // the loop stops at start 4. A '\n' goes in only between kept lines, so a dropped line leaves
    // no blank line behind.
    while (start <= tmpl.size()) {
        const std::size_t end = std::min(tmpl.find('\n', start), tmpl.size());
        if (auto line = RenderLine(tmpl.substr(start, end - start), item)) {
            if (!first) out += '\n';
            out += *line;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

// No items give an empty string; otherwise each item's text is followed by one empty line before
// the next.
std::string RenderPromotions(std::string_view tmpl, std::span<const SavedItem> items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += RenderPromotion(tmpl, items[i].item);
    }
    return out;
}

// The text outside braces is ignored. Returning true for an unknown name makes the scan resume
// after its "}".
std::vector<std::string> UnknownPlaceholders(std::string_view tmpl) {
    std::vector<std::string> unknown;
    ScanBraces(
        tmpl, [](std::string_view) {},
        [&unknown](std::string_view candidate) {
            if (FindPlaceholder(candidate) != nullptr) return true;
            const std::string_view inner = candidate.substr(1, candidate.size() - 2);
            // "{}", a candidate holding another "{" or a line break is rejected, so the scan
            // retries one byte later. "{{价钱}" is therefore reported as "{价钱}".
            if (inner.empty() || inner.find('{') != std::string_view::npos ||
                inner.find('\n') != std::string_view::npos) {
                return false;
            }
            if (std::find(unknown.begin(), unknown.end(), candidate) == unknown.end()) {
                unknown.emplace_back(candidate);
            }
            return true;
        });
    return unknown;
}

}  // namespace velmora::userdata
