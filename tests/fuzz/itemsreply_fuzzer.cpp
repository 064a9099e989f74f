// The item search reply as the service sends it: parsed as XML, read into rows with the
// default element names, and laid out as both kinds of result page.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzzsupport.h"
#include "platform/xmldocument.h"
#include "service/taobaoke_items.h"
#include "view/resultpage.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const service::Tbk_Items_Info names = service::WithDefaultItemNames({});
    static service::ATbk_Items_Info rows;

    platform::XmlDocument xml;
    if (xml.Parse(fuzz::AsText(data, size)) != platform::XmlError::None) return 0;
    const platform::XmlNode root = xml.DocumentElement();
    // The client stops at a reply without the total, before any row is read.
    if (root.IsNull() || root.FirstChildElement("total_results").IsNull()) return 0;
    service::ServiceFailure failure;
    if (!service::ParseItemsReply(root, names, rows, failure)) return 0;

    const std::span<const service::Tbk_Items_Info> page(rows.data(), view::kPageItemCount);
    (void)view::BuildResultPage(view::PageLayout::List, page, "http://127.0.0.1:8686/icons/");
    (void)view::BuildResultPage(view::PageLayout::BigPictures, page, "http://127.0.0.1:8686/icons/");
    return 0;
}
