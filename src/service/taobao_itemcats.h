#pragma once

#include <cstdint>
#include <string>

#include "platform/xmldocument.h"
#include "service/catalogueclient.h"
#include "service/records.h"
#include "service/servicefailure.h"
#include "service/signing.h"

namespace velmora::service {

// The acceptance test of the category request: pid, url, and cids or a parent_cid.
bool ItemcatsCondAcceptable(const Tb_Itemcats_Cond& cond);

// `names` with every empty element name set to its default.
Tb_Itemcats_Info WithDefaultItemcatNames(Tb_Itemcats_Info names);

// The signed URL that GetItemcats sends for these conditions and names at this stamp
// (defaults applied to the names). Needs no network.
std::string BuildItemcatsUrl(const Tb_Itemcats_Cond& cond, const Tb_Itemcats_Info& names, std::int32_t stamp);

// Reads the rows of a parsed category reply whose document element is `root`, as GetItemcats
// does: every row is emptied, then up to 101 categories are read with the element names of
// `names` (defaults already applied). False, with a reason, when a field holds more than text.
bool ParseItemcatsReply(platform::XmlNode root, const Tb_Itemcats_Info& names, ATb_Itemcats_Info& rows,
                        ServiceFailure& failure);

// Fetches a list of the marketplace's item categories from the service's category script.
// One instance is used by one thread at a time; the rows it hands back stay valid until its
// next GetItemcats or its destruction.
class TTaobao_Itemcats final : public CatalogueClient {
public:
    // `stamp` supplies the request stamp; empty means the local clock (RequestStamp).
    explicit TTaobao_Itemcats(StampSource stamp = {});
    ~TTaobao_Itemcats();
    TTaobao_Itemcats(const TTaobao_Itemcats&) = delete;
    TTaobao_Itemcats& operator=(const TTaobao_Itemcats&) = delete;

    // True when a reply with "item_cats" was received and parsed; `cats` then points at this
    // client's rows. On false `cats` is left as it was. Never throws.
    bool GetItemcats(Tb_Itemcats_Cond cond, Tb_Itemcats_Info names, const ATb_Itemcats_Info*& cats);

private:
    bool CheckCond() const;
    void SetDefaults();
    bool Fetch();
    std::string BuildUrl() const;
    bool ParseItemcats(platform::XmlNode root);

    // m_http and m_xml come from CatalogueClient.
    Tb_Itemcats_Info m_names;
    Tb_Itemcats_Cond m_cond;
    ATb_Itemcats_Info m_cats;
    StampSource m_stamp;
};

}  // namespace velmora::service
