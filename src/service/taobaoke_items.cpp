#include "service/taobaoke_items.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "service/plainitemsreply.h"
#include "service/replyreader.h"

namespace velmora::service {

namespace {

constexpr std::size_t kTotal = Tbk_Items_Info::kTotalResultsIndex;

// Texts are UTF-8 throughout this program, so the conversion of the free texts to UTF-8 that
// the protocol asks for changes nothing; it stays a step of its own so that the signing and
// the query both see the converted value, as they must.
void ConvertToUtf8(std::string& /*text*/) {}

void AppendParam(std::string& query, const char* name, const std::string& value) {
    query += '&';
    query += name;
    query += '=';
    query += value;
}

void AppendIfGiven(std::string& query, const char* name, const std::string& value) {
    if (!value.empty()) {
        AppendParam(query, name, value);
    }
}

std::string BuildUrlFromPrepared(const Tbk_Items_Cond& cond, const Tbk_Items_Info& names, std::int32_t stamp) {
    std::string query = "fields=";
    bool first = true;
    for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
        if (i == kTotal) {
            continue;
        }
        if (!first) {
            query += ',';
        }
        query += names[i];
        first = false;
    }
    AppendIfGiven(query, "cid", cond.cid);
    AppendIfGiven(query, "auto_send", cond.auto_send);
    if (!cond.area.empty()) {
        AppendParam(query, "area", PercentEncode(cond.area));
    }
    AppendIfGiven(query, "sort", cond.sort);
    AppendIfGiven(query, "start_commissionNum", cond.start_commissionNum);
    AppendIfGiven(query, "end_commissionNum", cond.end_commissionNum);
    AppendIfGiven(query, "start_commissionRate", cond.start_commissionRate);
    AppendIfGiven(query, "end_commissionRate", cond.end_commissionRate);
    // The service reads an absent keyword and the literal "keyword" alike, so the literal is
    // left out of the query; an empty keyword is still sent, empty. Either way the value
    // enters the signature.
    if (cond.keyword != "keyword") {
        AppendParam(query, "keyword", PercentEncode(cond.keyword));
    }
    AppendIfGiven(query, "start_price", cond.start_price);
    AppendIfGiven(query, "end_price", cond.end_price);
    AppendIfGiven(query, "page_no", cond.page_no);
    AppendIfGiven(query, "start_credit", cond.start_credit);
    AppendIfGiven(query, "end_credit", cond.end_credit);
    AppendIfGiven(query, "guarantee", cond.guarantee);

    const std::string stampText = std::to_string(stamp);
    const std::string signature = SignRequest(cond.pid, stampText, ItemsConditionText(cond));
    AppendParam(query, "stamp", stampText);
    AppendParam(query, "pid", cond.pid);

    std::string url;
    url.reserve(cond.url.size() + query.size() + 40);
    url += cond.url;
    url += '?';
    url += query;
    url += "&sign=";
    url += signature;
    return url;
}

// A reply without "taobaoke_items" is a search without hits, not an error.
platform::XmlNode ItemList(platform::XmlNode root) { return root.FirstChildElement("taobaoke_items"); }

std::size_t ItemCount(platform::XmlNode list) { return list.IsNull() ? 0 : std::min(list.ChildCount(), kItemRowCount); }

// Reads the named fields of one item in a single pass over its children. Looking each of the
// fourteen names up separately would compare the names of all earlier siblings again for
// every field, which dominated the time spent on a full page of rows.
bool ReadItemFields(platform::XmlNode item, const Tbk_Items_Info& names, Tbk_Items_Info& info,
                    ServiceFailure& failure) {
    std::array<platform::XmlNode, Tbk_Items_Info::kFieldCount> found{};
    const std::size_t children = item.ChildCount();
    std::size_t missing = Tbk_Items_Info::kFieldCount - 1;
    for (std::size_t j = 0; j < children && missing > 0; ++j) {
        const platform::XmlNode child = item.Child(j);
        if (!child.IsElement()) {
            continue;
        }
        const std::string name = child.Name();
        for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
            // Only the first element of a name counts, as for a lookup by name.
            if (i != kTotal && found[i].IsNull() && names[i] == name) {
                found[i] = child;
                --missing;
            }
        }
    }
    for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
        if (i == kTotal) {
            continue;
        }
        std::optional<std::string> text = detail::ReadText(found[i], names[i], failure);
        if (!text) {
            return false;
        }
        info[i] = std::move(*text);
    }
    return true;
}

bool FillItemRows(platform::XmlNode root, platform::XmlNode list, std::size_t count, const Tbk_Items_Info& names,
                  ATbk_Items_Info& rows, ServiceFailure& failure) {
    if (count == 0) {
        return true;
    }
    const std::optional<std::string> total = detail::ReadField(root, "total_results", failure);
    if (!total) {
        return false;
    }
    for (std::size_t row = 0; row < count; ++row) {
        Tbk_Items_Info& info = rows[row];
        info.total_results = *total;
        if (!ReadItemFields(list.Child(row), names, info, failure)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ItemsCondAcceptable(const Tbk_Items_Cond& cond) {
    return !cond.pid.empty() && !cond.url.empty() && (!cond.cid.empty() || !cond.keyword.empty());
}

Tbk_Items_Info WithDefaultItemNames(Tbk_Items_Info names) {
    for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
        if (i != kTotal && names[i].empty()) {
            names[i] = Tbk_Items_Info::kFields.names[i];
        }
    }
    return names;
}

std::string ItemsConditionText(const Tbk_Items_Cond& cond) {
    // The signing order differs from the query order; the service recomputes it this way.
    const std::string* values[] = {&cond.cid,
                                   &cond.area,
                                   &cond.sort,
                                   &cond.keyword,
                                   &cond.page_no,
                                   &cond.auto_send,
                                   &cond.end_price,
                                   &cond.guarantee,
                                   &cond.end_credit,
                                   &cond.start_price,
                                   &cond.start_credit,
                                   &cond.end_commissionNum,
                                   &cond.end_commissionRate,
                                   &cond.start_commissionNum,
                                   &cond.start_commissionRate};
    std::string text;
    for (const std::string* value : values) {
        text += *value;
    }
    return text;
}

std::string BuildItemsUrl(const Tbk_Items_Cond& cond, const Tbk_Items_Info& names, std::int32_t stamp) {
    Tbk_Items_Cond converted = cond;
    ConvertToUtf8(converted.area);
    ConvertToUtf8(converted.keyword);
    return BuildUrlFromPrepared(converted, WithDefaultItemNames(names), stamp);
}

TTaobaoke_Items::TTaobaoke_Items(StampSource stamp) : m_stamp(std::move(stamp)) {}

TTaobaoke_Items::~TTaobaoke_Items() = default;

bool TTaobaoke_Items::GetItems(Tbk_Items_Cond cond, Tbk_Items_Info names, const ATbk_Items_Info*& items) {
    return RunOperation([&] {
        m_names = std::move(names);
        m_cond = std::move(cond);
        if (!CheckCond()) {
            return Refuse("pid, url and a cid or a keyword are required");
        }
        SetDefaults();
        if (!Fetch()) {
            return false;
        }
        items = &m_items;
        return true;
    });
}

bool TTaobaoke_Items::CheckCond() const { return ItemsCondAcceptable(m_cond); }

void TTaobaoke_Items::SetDefaults() {
    m_names = WithDefaultItemNames(std::move(m_names));
    ConvertToUtf8(m_cond.area);
    ConvertToUtf8(m_cond.keyword);
}

bool TTaobaoke_Items::Fetch() {
    m_xml.Clear();
    const std::optional<std::string> body = FetchBody(BuildUrl());
    return body && ParseItems(*body);
}

std::string TTaobaoke_Items::BuildUrl() const {
    const std::int32_t stamp = m_stamp ? m_stamp() : RequestStamp();
    return BuildUrlFromPrepared(m_cond, m_names, stamp);
}

bool TTaobaoke_Items::ParseItems(std::string_view body) {
    return ReadItemsReply(body, m_names, m_items, m_xml, m_failure);
}

bool ReadItemsReply(std::string_view body, const Tbk_Items_Info& names, ATbk_Items_Info& rows,
                    platform::XmlDocument& xml, ServiceFailure& failure) {
    xml.Clear();
    // The service's replies are plain, and reading them from their bytes takes a fraction
    // of a parse into a tree. Whatever the plain reading gives up on, the full parser reads
    // with every rule and refuses what is not acceptable; both give the same rows.
    if (ReadPlainItemsReply(body, names, rows)) {
        return true;
    }
    const platform::XmlNode root = detail::ParseReplyDocument(body, "total_results", xml, failure);
    return !root.IsNull() && ParseItemsReply(root, names, rows, failure);
}

bool ParseItemsReply(platform::XmlNode root, const Tbk_Items_Info& names, ATbk_Items_Info& rows,
                     ServiceFailure& failure) {
    const platform::XmlNode list = ItemList(root);
    const std::size_t count = ItemCount(list);
    ClearItemRows(rows);
    return FillItemRows(root, list, count, names, rows, failure);
}

}  // namespace velmora::service
