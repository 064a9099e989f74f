#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/records.h"

namespace velmora::shell {

// The values of the search form as the window reads them from its controls. The query rules
// below work on this plain copy, so they are testable without widgets.
struct SearchForm {
    std::string keyword;      // keyword box text
    int cat_index = 0;        // selected entry of the category chooser
    std::string cat_caption;  // the category chooser's text: the selected entry's caption
    int cat_id = 0;           // the selected entry's category id
    std::string price_from;   // lower price box text
    std::string price_to;     // upper price box text
    int sort_index = 0;
    int credit_from = 0;
    int credit_to = 0;
    int area_index = 0;
    bool guarantee = false;
};

// The query text: keyword, category caption, both price texts, then sort, lower credit,
// upper credit and location indexes, the guarantee as 1 or 0, and the page, each integer
// in decimal, all with nothing between them.
std::string QueryText(const SearchForm& form, int cur_page);
// Md5Hex of QueryText: how a tab recognises its query and page.
std::string QueryFingerprint(const SearchForm& form, int cur_page);

// The item search conditions for the form at `cur_page`; `service_base_url` ends in "/".
service::Tbk_Items_Cond CaptureQuery(const SearchForm& form, int cur_page, std::string_view service_base_url,
                                     std::string_view publisher_id);

// The keyword without the bytes of code 32 or less at either end. Multi-byte characters
// (the full-width space among them) are never cut.
std::string TrimKeyword(std::string_view keyword);

// Appends `keyword` to `history` unless it is empty or an entry equals it byte for byte;
// true when it was appended.
bool AddKeywordHistory(std::vector<std::string>& history, const std::string& keyword);

// The category request made at start: the top level under `service_base_url`.
service::Tb_Itemcats_Cond CategoryCondition(std::string_view service_base_url, std::string_view publisher_id);

struct CategoryEntry {
    std::string caption;
    int id = 0;
    bool operator==(const CategoryEntry&) const = default;
};

// The chooser entries that follow "所有类目", taken from a category reply: rows 1 to 70 in
// order (row 0 is the parent itself and never listed), ending at the first empty cid,
// skipping cid "2813" and any cid that is not a decimal whole number that fits an int.
std::vector<CategoryEntry> CategoryEntriesFromReply(const service::ATb_Itemcats_Info& rows);

}  // namespace velmora::shell
