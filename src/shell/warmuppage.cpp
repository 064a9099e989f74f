#include "shell/warmuppage.h"

#include <string_view>
#include <vector>

#include "platform/textcodec.h"
#include "shell/formtables.h"
#include "view/resultpage.h"

namespace velmora::shell {

namespace {

// Words as item titles have them, to be shaped in the page's font.
constexpr std::string_view kSampleTitle = "2024新款韩版修身连衣裙 正品包邮 特价促销 限时抢购 女装春夏季";

std::vector<service::Tbk_Items_Info> SampleRows() {
    std::vector<service::Tbk_Items_Info> rows(view::kPageItemCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Skips "所有地区", which no item has.
        const std::string_view area = area_values[1 + i % (area_values.size() - 1)].text;
        service::Tbk_Items_Info& row = rows[i];
        row.title = std::string(area) + ' ' + std::string(kSampleTitle);
        row.price = std::to_string(10 + i * 37) + ".00";
        row.volume = std::to_string(i * 113);
        row.nick = std::string(area) + "旗舰店";
        row.item_location = std::string(area);
    }
    return rows;
}

}  // namespace

std::string WarmUpPageText() {
    constexpr std::string_view kBodyEnd = "</body>";
    constexpr std::string_view kNoHeightBox = "<div style=\"height:0;overflow:hidden\">";
    // No icon address either: the credit icons' base is left empty.
    std::string page = view::BuildResultPageText(view::PageLayout::List, SampleRows(), {});
    page.insert(page.size() - kBodyEnd.size(), "</div>");
    page.insert(view::ListHeadText().size(), kNoHeightBox);
    return platform::Utf8ToGbkWithReferences(page);
}

}  // namespace velmora::shell
