#include "shell/tabs.h"

#include <cstddef>
#include <utility>

namespace velmora::shell {

namespace {

// The nine fields of a row that a tab keeps; the other six stay empty.
constexpr std::string service::Tbk_Items_Info::*kKeptFields[] = {
    &service::Tbk_Items_Info::nick,
    &service::Tbk_Items_Info::title,
    &service::Tbk_Items_Info::price,
    &service::Tbk_Items_Info::pic_url,
    &service::Tbk_Items_Info::click_url,
    &service::Tbk_Items_Info::shop_click_url,
    &service::Tbk_Items_Info::seller_credit_score,
    &service::Tbk_Items_Info::item_location,
    &service::Tbk_Items_Info::volume,
};

}  // namespace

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
    for (service::Tbk_Items_Info& row : tab.rows) {
        for (auto field : kKeptFields) (row.*field).clear();
    }
    for (std::size_t i = 0; i < tab.rows.size() && i < last_rows.size(); ++i) {
        const service::Tbk_Items_Info& from = last_rows[i];
        if (from.title.empty()) break;
        for (auto field : kKeptFields) tab.rows[i].*field = from.*field;
    }
}

view::PageLayout LayoutOfViewMode(std::int32_t view_mode) {
    return view_mode == 0 ? view::PageLayout::List : view::PageLayout::BigPictures;
}

// Any negative index is taken as "no tab selected".
PageLinks PageLinksFor(int selectedIndex, std::int32_t cur_page, PageLinks current) {
    if (selectedIndex < 0) return PageLinks{false, false};
    if (cur_page == kFirstPage) return PageLinks{false, true};
    if (cur_page == kLastPage) return PageLinks{true, false};
    if (cur_page > kFirstPage && cur_page < kLastPage) return PageLinks{true, true};
    return current;
}

// The index is among the tabs before the
// closing one is removed.
int TabToShowOnClose(int count, int index) {
    if (count < 2) return -1;
    return index > 0 ? index - 1 : 1;
}

}  // namespace velmora::shell
