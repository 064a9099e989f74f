// The item search reply as the service sends it: read into rows as GetItems reads it, and
// laid out as both kinds of result page. GetItems reads plain replies straight from their
// bytes and any other through the whole tree; every input is also read through the tree
// alone, and a plain reading that does not give the tree's rows, or that changes the rows
// when it gives up, stops the run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzzsupport.h"
#include "platform/xmldocument.h"
#include "service/plainitemsreply.h"
#include "service/replyreader.h"
#include "service/taobaoke_items.h"
#include "view/resultpage.h"

using namespace velmora;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Rows as an earlier reply left them.
void MakeStale(service::ATbk_Items_Info& rows) {
    for (service::Tbk_Items_Info& row : rows) {
        for (std::size_t i = 0; i < service::Tbk_Items_Info::kFieldCount; ++i) {
            row[i] = "stale";
        }
    }
}

void CheckPlainReading(std::string_view body, const service::Tbk_Items_Info& names) {
    static service::ATbk_Items_Info treeRows;
    static service::ATbk_Items_Info plainRows;
    MakeStale(treeRows);
    MakeStale(plainRows);
    platform::XmlDocument xml;
    service::ServiceFailure failure;
    const platform::XmlNode root = service::detail::ParseReplyDocument(body, "total_results", xml, failure);
    const bool treeOk = !root.IsNull() && service::ParseItemsReply(root, names, treeRows, failure);
    if (service::ReadPlainItemsReply(body, names, plainRows)) {
        Require(treeOk);
        Require(plainRows == treeRows);
    } else {
        service::ATbk_Items_Info stale;
        MakeStale(stale);
        Require(plainRows == stale);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const service::Tbk_Items_Info names = service::WithDefaultItemNames({});
    // Names a caller may choose: two fields that read one element, a name the dictionary
    // does not hold, one with a prefix.
    static const service::Tbk_Items_Info chosen = [] {
        service::Tbk_Items_Info n;
        n.title = "nick";
        n.price = "item_price";
        n.volume = "p:volume";
        return service::WithDefaultItemNames(n);
    }();
    static service::ATbk_Items_Info rows;

    const std::string_view body = fuzz::AsText(data, size);
    CheckPlainReading(body, names);
    CheckPlainReading(body, chosen);

    platform::XmlDocument xml;
    service::ServiceFailure failure;
    if (!service::ReadItemsReply(body, names, rows, xml, failure)) return 0;
    const std::span<const service::Tbk_Items_Info> page(rows.data(), view::kPageItemCount);
    (void)view::BuildResultPage(view::PageLayout::List, page, "http://127.0.0.1:8686/icons/");
    (void)view::BuildResultPage(view::PageLayout::BigPictures, page, "http://127.0.0.1:8686/icons/");
    return 0;
}
