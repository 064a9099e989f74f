#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "service/records.h"
#include "service/searchvalues.h"
#include "shell/searchquery.h"
#include "view/resultpage.h"

namespace velmora::shell {

inline constexpr int kTabRowCount = 40;
inline constexpr int kFirstPage = 1;
inline constexpr int kLastPage = service::kLastPageNo;

// One result tab: its query, the page it shows, its view mode and that page's rows.
struct TAB {
    std::string fingerprint;
    std::int32_t cat_index = 0;
    std::int32_t sort_index = 0;
    std::int32_t page = 0;
    std::string keyword;
    std::string price_from;
    std::string price_to;
    bool guarantee_on = false;
    std::int32_t credit_from = 0;
    std::int32_t credit_to = 0;
    std::int32_t area_index = 0;
    std::int32_t view_mode = 0;
    std::array<service::Tbk_Items_Info, kTabRowCount> rows;
};

// A new tab's record for the form's query at `cur_page`, shown in `view_mode`; rows empty.
TAB NewTab(const SearchForm& form, std::int32_t view_mode, std::int32_t cur_page, std::string fingerprint);

// The form values a tab puts back when it is shown. `cat_caption` and `cat_id` are left
// empty and 0: they belong to the chooser's entry at `cat_index`.
SearchForm FormOfTab(const TAB& tab);

// Copies rows 0..39 of `last_rows` whole into `tab`, stopping at the first row with an empty
// title. All forty rows are emptied first, so a shorter page leaves no rows of the page
// before. Every field is kept: the reply's total decides whether another page exists, and
// the commission is what a publisher chooses items by.
void CopyResultRows(TAB& tab, const service::ATbk_Items_Info& last_rows);

// The tab's results: its rows up to the first with an empty title.
int ResultCount(const TAB& tab);

// Whether the service has a page after `page` for the tab's query: the reply's total, which
// every row carries, against forty items a page. A page without items has nothing after it;
// a total that is not a whole number leaves the question open (true).
bool AnotherPageExists(const TAB& tab, std::int32_t page);

// View mode 0 is the list; any other value shows big pictures.
view::PageLayout LayoutOfViewMode(std::int32_t view_mode);

struct PageLinks {
    bool previous = false;
    bool next = false;
    bool operator==(const PageLinks&) const = default;
};

// The enabled state of "上一页" and "下一页": both off with no tab selected (-1); at page 1
// only "下一页", at 99 only "上一页", from 2 to 98 both; any other page keeps `current`.
// "下一页" is offered only when `anotherPage` says the service has a page after cur_page.
PageLinks PageLinksFor(int selectedIndex, std::int32_t cur_page, PageLinks current, bool anotherPage = true);

// Which tab is shown when tab `index` of `count` tabs closes: the left neighbour, the right
// one when the first closes, and -1 (no tab) when it is the only one. Indexes count the
// tabs as they are before the closing one is removed.
int TabToShowOnClose(int count, int index);

}  // namespace velmora::shell
