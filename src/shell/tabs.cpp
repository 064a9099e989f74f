#include "shell/tabs.h"

#include <charconv>
#include <cstddef>
#include <utility>

namespace velmora::shell {

TAB NewTab(const SearchForm& form, std::int32_t view_mode, std::int32_t cur_page, std::string fingerprint) {
    TAB tab;
    tab.page = cur_page;
    tab.fingerprint = std::move(fingerprint);
    tab.cat_index = form.cat_index;
    tab.keyword = form.keyword;
    tab.price_from = form.price_from;
    tab.price_to = form.price_to;
    tab.sort_index = form.sort_index;
    tab.credit_from = form.credit_from;
    tab.credit_to = form.credit_to;
    tab.view_mode = view_mode;
    tab.area_index = form.area_index;
    tab.guarantee_on = form.guarantee;
    return tab;
}

// The view mode is the tab's own and is not part of the form's query.
SearchForm FormOfTab(const TAB& tab) {
    SearchForm form;
    form.cat_index = tab.cat_index;
    form.keyword = tab.keyword;
    form.price_from = tab.price_from;
    form.price_to = tab.price_to;
    form.sort_index = tab.sort_index;
    form.credit_from = tab.credit_from;
    form.credit_to = tab.credit_to;
    form.area_index = tab.area_index;
    form.guarantee = tab.guarantee_on;
    return form;
}

// Every page empties the rows first, page 1 too: a page turn back to page 1 that brings
// fewer rows than the page before must not leave that page's items behind the new ones.
void CopyResultRows(TAB& tab, const service::ATbk_Items_Info& last_rows) {
    tab.rows.fill(service::Tbk_Items_Info{});
    for (std::size_t i = 0; i < tab.rows.size() && i < last_rows.size(); ++i) {
        const service::Tbk_Items_Info& from = last_rows[i];
        if (from.title.empty()) break;
        tab.rows[i] = from;
    }
}

int ResultCount(const TAB& tab) {
    int count = 0;
    while (count < kTabRowCount && !tab.rows[static_cast<std::size_t>(count)].title.empty()) ++count;
    return count;
}

bool AnotherPageExists(const TAB& tab, std::int32_t page) {
    if (ResultCount(tab) == 0) return false;
    const std::string& total = tab.rows.front().total_results;
    std::int64_t items = 0;
    const auto [end, error] = std::from_chars(total.data(), total.data() + total.size(), items);
    if (error != std::errc{} || end != total.data() + total.size() || items < 0) return true;
    return static_cast<std::int64_t>(page) * kTabRowCount < items;
}

view::PageLayout LayoutOfViewMode(std::int32_t view_mode) {
    return view_mode == 0 ? view::PageLayout::List : view::PageLayout::BigPictures;
}

// Any negative index is taken as "no tab selected".
PageLinks PageLinksFor(int selectedIndex, std::int32_t cur_page, PageLinks current, bool anotherPage) {
    if (selectedIndex < 0) return PageLinks{false, false};
    if (cur_page < kFirstPage || cur_page > kLastPage) return current;
    return PageLinks{cur_page > kFirstPage, cur_page < kLastPage && anotherPage};
}

// The index is among the tabs before the
// closing one is removed.
int TabToShowOnClose(int count, int index) {
    if (count < 2) return -1;
    return index > 0 ? index - 1 : 1;
}

}  // namespace velmora::shell
