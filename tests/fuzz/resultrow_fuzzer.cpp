// One result row with every field under the fuzzer's control: the input is split at each
// 0x1F byte into the row's fields, in the record's order, and the row is laid out as both
// kinds of result page (text, safe forms, credit icon, GBK conversion).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzzsupport.h"
#include "service/records.h"
#include "view/resultpage.h"

using namespace velmora;

namespace {

constexpr char kFieldSeparator = '\x1f';

service::Tbk_Items_Info RowOf(std::string_view text) {
    service::Tbk_Items_Info row;
    for (std::size_t i = 0; i < service::Tbk_Items_Info::kFieldCount; ++i) {
        const std::size_t end = text.find(kFieldSeparator);
        row[i] = std::string(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The row is shown twice, so the layout between two items is reached too; the empty
    // third row ends the page unless the title was empty already.
    std::array<service::Tbk_Items_Info, 3> rows;
    rows[0] = RowOf(fuzz::AsText(data, size));
    rows[1] = rows[0];
    const std::span<const service::Tbk_Items_Info> page(rows);
    (void)view::CreditIconName(rows[0].seller_credit_score);
    (void)view::BuildResultPage(view::PageLayout::List, page, "http://127.0.0.1:8686/icons/");
    (void)view::BuildResultPage(view::PageLayout::BigPictures, page, "http://127.0.0.1:8686/icons/");
    return 0;
}
