// The category reply: parsed as XML and read into category rows with the default names.

#include <cstddef>
#include <cstdint>

#include "fuzzsupport.h"
#include "platform/xmldocument.h"
#include "service/taobao_itemcats.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const service::Tb_Itemcats_Info names = service::WithDefaultItemcatNames({});
    static service::ATb_Itemcats_Info rows;

    platform::XmlDocument xml;
    if (xml.Parse(fuzz::AsText(data, size)) != platform::XmlError::None) return 0;
    const platform::XmlNode root = xml.DocumentElement();
    if (root.IsNull() || root.FirstChildElement("item_cats").IsNull()) return 0;
    service::ServiceFailure failure;
    (void)service::ParseItemcatsReply(root, names, rows, failure);
    return 0;
}
