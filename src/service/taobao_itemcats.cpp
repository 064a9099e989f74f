/*
 * Builds a signed category request, fetches the reply and reads it into at most 101 category rows.
 * GetItemcats stores the conditions and names first, refuses when pid, url or both category values
 * are missing, and fills empty element names with their defaults. Both BuildUrl and ParseItemcats
 * then read those stored members. The URL lists the element names as fields, adds the category
 * values, the stamp and the pid, and ends with a signature. The reply must have item_cats under
 * its document element, and each row's fields are then read by name.
 */
#include "service/taobao_itemcats.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "service/replyreader.h"

namespace velmora::service {

bool ItemcatsCondAcceptable(const Tb_Itemcats_Cond& cond) {
    // Either cids or parent_cid is enough, but pid and url are both always required.
    return !cond.pid.empty() && !cond.url.empty() && (!cond.cids.empty() || !cond.parent_cid.empty());
}

Tb_Itemcats_Info WithDefaultItemcatNames(Tb_Itemcats_Info names) {
    for (std::size_t i = 0; i < Tb_Itemcats_Info::kFieldCount; ++i) {
        if (names[i].empty()) {
            names[i] = Tb_Itemcats_Info::kFields.names[i];
        }
    }
    return names;
}

std::string BuildItemcatsUrl(const Tb_Itemcats_Cond& cond, const Tb_Itemcats_Info& names, std::int32_t stamp) {
    const Tb_Itemcats_Info defaulted = WithDefaultItemcatNames(names);
    // With every name left empty the list is
    // "fields=cid,name,status,is_parent,sort_order,parent_cid", in field order.
    std::string query = "fields=";
    for (std::size_t i = 0; i < Tb_Itemcats_Info::kFieldCount; ++i) {
        if (i != 0) {
            query += ',';
        }
        query += defaulted[i];
    }
    // Category values go out as they are: the service takes comma lists in cids unencoded.
    if (!cond.cids.empty()) {
        query += "&cids=" + cond.cids;
    }
    if (!cond.parent_cid.empty()) {
        query += "&parent_cid=" + cond.parent_cid;
    }
    const std::string stampText = std::to_string(stamp);
    // The signed condition text is cids followed directly by parent_cid with no separator, e.g.
    // "1,2" and "" give "1,2".
    const std::string signature = SignRequest(cond.pid, stampText, cond.cids + cond.parent_cid);
    query += "&stamp=" + stampText;
    query += "&pid=" + cond.pid;
    return cond.url + "?" + query + "&sign=" + signature;
}

TTaobao_Itemcats::TTaobao_Itemcats(StampSource stamp) : m_stamp(std::move(stamp)) {}

TTaobao_Itemcats::~TTaobao_Itemcats() = default;

bool TTaobao_Itemcats::GetItemcats(Tb_Itemcats_Cond cond, Tb_Itemcats_Info names, const ATb_Itemcats_Info*& cats) {
    return RunOperation([&] {
        // The members are replaced before the check, so a refused call still leaves these
        // conditions and names stored.
        m_names = std::move(names);
        m_cond = std::move(cond);
        if (!CheckCond()) {
            return Refuse("pid, url and cids or a parent_cid are required");
        }
        SetDefaults();
        if (!Fetch()) {
            return false;
        }
        // The pointer is to this object's own rows: it is valid only while the object lives, and a
        // later call clears and refills what it sees.
        cats = &m_cats;
        return true;
    });
}

bool TTaobao_Itemcats::CheckCond() const { return ItemcatsCondAcceptable(m_cond); }

void TTaobao_Itemcats::SetDefaults() { m_names = WithDefaultItemcatNames(std::move(m_names)); }

bool TTaobao_Itemcats::Fetch() {
    const platform::XmlNode root = FetchDocument(BuildUrl(), "item_cats");
    return !root.IsNull() && ParseItemcats(root);
}

std::string TTaobao_Itemcats::BuildUrl() const {
    // An empty StampSource falls back to the local-clock stamp.
    const std::int32_t stamp = m_stamp ? m_stamp() : RequestStamp();
    return BuildItemcatsUrl(m_cond, m_names, stamp);
}

bool TTaobao_Itemcats::ParseItemcats(platform::XmlNode root) {
    return ParseItemcatsReply(root, m_names, m_cats, m_failure);
}

bool ParseItemcatsReply(platform::XmlNode root, const Tb_Itemcats_Info& names, ATb_Itemcats_Info& rows,
                        ServiceFailure& failure) {
    const platform::XmlNode list = root.FirstChildElement("item_cats");
    const std::size_t count = std::min(list.ChildCount(), kCategoryRowCount);
    // All rows are emptied first, so rows past the reply's count stay empty and earlier replies
    // leave nothing behind.
    for (Tb_Itemcats_Info& row : rows) {
        for (std::size_t i = 0; i < Tb_Itemcats_Info::kFieldCount; ++i) {
            row[i].clear();
        }
    }
    for (std::size_t row = 0; row < count; ++row) {
        const platform::XmlNode item = list.Child(row);
        for (std::size_t i = 0; i < Tb_Itemcats_Info::kFieldCount; ++i) {
            // A missing field element reads as empty, while one holding more than text stops the
            // read with the failure set, keeping the rows already filled.
            std::optional<std::string> text = detail::ReadField(item, names[i], failure);
            if (!text) {
                return false;
            }
            rows[row][i] = std::move(*text);
        }
    }
    return true;
}

}  // namespace velmora::service
