#include "shell/searchquery.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <system_error>

#include "service/md5.h"
#include "shell/formtables.h"
#include "shell/settings.h"

namespace velmora::shell {

namespace {

// The entry at `index` of a table, or an empty text for an index outside it. The form's
// pickers only give valid indexes; this keeps a bad value from reading outside the table
// (failures never escape an operation).
template <typename Table, typename Get>
std::string EntryAt(const Table& table, int index, Get get) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return {};
    return std::string(get(table[static_cast<std::size_t>(index)]));
}

bool IsTrimmedByte(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

// Four texts then six integers, nothing between them: "%s%s%s%s%d%d%d%d%d%d".
std::string QueryText(const SearchForm& form, int cur_page) {
    std::string text;
    text += form.keyword;
    text += form.cat_caption;
    text += form.price_from;
    text += form.price_to;
    text += std::to_string(form.sort_index);
    text += std::to_string(form.credit_from);
    text += std::to_string(form.credit_to);
    text += std::to_string(form.area_index);
    text += form.guarantee ? "1" : "0";
    text += std::to_string(cur_page);
    return text;
}

std::string QueryFingerprint(const SearchForm& form, int cur_page) {
    return service::Md5Hex(QueryText(form, cur_page));
}

// auto_send and the commission bounds are never set.
service::Tbk_Items_Cond CaptureQuery(const SearchForm& form, int cur_page, std::string_view service_base_url,
                                     std::string_view publisher_id) {
    service::Tbk_Items_Cond cond;
    cond.cid = std::to_string(form.cat_id);
    cond.pid = std::string(publisher_id);
    cond.area = EntryAt(area_values, form.area_index, [](const AreaEntry& e) { return e.value; });
    cond.url = std::string(service_base_url) + kItemsPath;
    cond.sort = EntryAt(sort_keys, form.sort_index, [](const SortKeyEntry& e) { return e.key; });
    cond.keyword = form.keyword;
    cond.start_price = form.price_from;
    cond.end_price = form.price_to;
    cond.page_no = std::to_string(cur_page);
    cond.start_credit = EntryAt(credit_levels, form.credit_from, [](std::string_view e) { return e; });
    cond.end_credit = EntryAt(credit_levels, form.credit_to, [](std::string_view e) { return e; });
    cond.guarantee = form.guarantee ? "true" : "";
    return cond;
}

// Bytes of a UTF-8 multi-byte character are all 0x80 or
// more, so only ASCII spaces and control characters are cut.
std::string TrimKeyword(std::string_view keyword) {
    std::size_t begin = 0;
    std::size_t end = keyword.size();
    while (begin < end && IsTrimmedByte(keyword[begin])) ++begin;
    while (end > begin && IsTrimmedByte(keyword[end - 1])) --end;
    return std::string(keyword.substr(begin, end - begin));
}

bool AddKeywordHistory(std::vector<std::string>& history, const std::string& keyword) {
    if (keyword.empty()) return false;
    for (const std::string& entry : history) {
        if (entry == keyword) return false;
    }
    history.push_back(keyword);
    return true;
}

service::Tb_Itemcats_Cond CategoryCondition(std::string_view service_base_url, std::string_view publisher_id) {
    service::Tb_Itemcats_Cond cond;
    cond.pid = std::string(publisher_id);
    cond.url = std::string(service_base_url) + kItemcatsPath;
    cond.cids = "";
    cond.parent_cid = "0";
    return cond;
}

std::vector<CategoryEntry> CategoryEntriesFromReply(const service::ATb_Itemcats_Info& rows) {
    std::vector<CategoryEntry> entries;
    for (std::size_t i = 1; i <= static_cast<std::size_t>(kMaxListedCategoryRow) && i < rows.size(); ++i) {
        const service::Tb_Itemcats_Info& row = rows[i];
        if (row.cid.empty()) break;
        if (row.cid == kHiddenCategoryId) continue;
        // A cid that is not a decimal whole number cannot become an entry id: such a row is
        // skipped, and one whose number does not fit an int. A whole number
        // here is decimal digits only: no sign, spaces, fraction or other base.
        int id = 0;
        const char* first = row.cid.data();
        const char* last = first + row.cid.size();
        if (*first < '0' || *first > '9') continue;
        const auto [end, error] = std::from_chars(first, last, id, 10);
        if (error != std::errc() || end != last) continue;
        entries.push_back(CategoryEntry{row.name, id});
    }
    return entries;
}

}  // namespace velmora::shell
