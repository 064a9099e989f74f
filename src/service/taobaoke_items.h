#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xmldocument.h"
#include "service/catalogueclient.h"
#include "service/records.h"
#include "service/servicefailure.h"
#include "service/signing.h"

namespace velmora::service {

// The acceptance test of the item search: pid, url, and a cid or a keyword.
bool ItemsCondAcceptable(const Tbk_Items_Cond& cond);

// `names` with every empty element name at positions 0-2 and 4-14 set to its default;
// position 3 (total_results) has no element name and stays as given.
Tbk_Items_Info WithDefaultItemNames(Tbk_Items_Info names);

// The 15 condition values in signing order, concatenated.
std::string ItemsConditionText(const Tbk_Items_Cond& cond);

// The signed URL that GetItems sends for these conditions and names at this stamp (defaults
// applied to the names, area and keyword taken as UTF-8). Needs no network.
std::string BuildItemsUrl(const Tbk_Items_Cond& cond, const Tbk_Items_Info& names, std::int32_t stamp);

// Reads an item search reply body into rows, as GetItems does once the body has arrived:
// a plain reply straight from its bytes (ReadPlainItemsReply), any other through the full
// parser into `xml` (ParseItemsReply). True when the reply has "total_results" and every
// field read holds text; false with the reason in `failure` otherwise. `rows` change only
// when the reply is an XML document with "total_results" (see ParseItemsReply).
bool ReadItemsReply(std::string_view body, const Tbk_Items_Info& names, ATbk_Items_Info& rows,
                    platform::XmlDocument& xml, ServiceFailure& failure);

// Reads the rows of a parsed item search reply whose document element is `root`: every row
// is emptied, then up to 64 items are read with the element names of `names` (defaults
// already applied). False, with a reason, when a field holds more than text; the rows are
// then emptied and partly filled.
bool ParseItemsReply(platform::XmlNode root, const Tbk_Items_Info& names, ATbk_Items_Info& rows,
                     ServiceFailure& failure);

// Fetches one page of affiliate item search results from the service's item search script.
// One instance is used by one thread at a time; the rows it hands back stay valid until its
// next GetItems or its destruction.
class TTaobaoke_Items final : public CatalogueClient {
public:
    // `stamp` supplies the request stamp; empty means the local clock (RequestStamp).
    explicit TTaobaoke_Items(StampSource stamp = {});
    ~TTaobaoke_Items();
    TTaobaoke_Items(const TTaobaoke_Items&) = delete;
    TTaobaoke_Items& operator=(const TTaobaoke_Items&) = delete;

    // True when a reply with "total_results" was received and parsed; `items` then points at
    // this client's rows. On false `items` is left as it was. Never throws.
    bool GetItems(Tbk_Items_Cond cond, Tbk_Items_Info names, const ATbk_Items_Info*& items);

private:
    bool CheckCond() const;
    void SetDefaults();
    bool Fetch();
    std::string BuildUrl() const;
    bool ParseItems(std::string_view body);

    // m_http and m_xml come from CatalogueClient.
    Tbk_Items_Info m_names;
    Tbk_Items_Cond m_cond;
    ATbk_Items_Info m_items;
    StampSource m_stamp;
};

}  // namespace velmora::service
