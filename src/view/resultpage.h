#pragma once

#include <span>
#include <string>
#include <string_view>

#include "service/records.h"

namespace velmora::view {

// A tab shows at most this many items; its rows beyond are never read.
inline constexpr std::size_t kPageItemCount = 40;

enum class PageLayout { List, BigPictures };

// The credit icon file name for a seller credit score text: "b_red_1.gif" for 1 up to
// "s_crown_5.gif" for 20; "" for anything that is not a whole decimal number from 1 to 20.
std::string CreditIconName(std::string_view scoreText);

// The page text of a tab's rows in UTF-8: the layout's head, one item per row up to the
// first row with an empty title (never more than forty), then "</body>". Row texts are put
// in their safe forms (view/htmlsafety.h).
std::string BuildResultPageText(PageLayout layout, std::span<const service::Tbk_Items_Info> rows,
                                std::string_view creditIconBaseUrl);

// The same page as the bytes the web view is given: GBK, the charset the page declares;
// a character GBK lacks becomes a numeric character reference so it still shows.
std::string BuildResultPage(PageLayout layout, std::span<const service::Tbk_Items_Info> rows,
                            std::string_view creditIconBaseUrl);

std::string BuildListPage(std::span<const service::Tbk_Items_Info> rows, std::string_view creditIconBaseUrl);
// The list layout of every row up to the first with an empty title, however many: the
// selection list's page, which is not a page of forty search results.
std::string BuildWholeListPage(std::span<const service::Tbk_Items_Info> rows, std::string_view creditIconBaseUrl);
std::string BuildBigPicturesPage(std::span<const service::Tbk_Items_Info> rows, std::string_view creditIconBaseUrl);

// The head texts of the two layouts, UTF-8.
std::string_view ListHeadText();
std::string_view BigPicturesHeadText();

}  // namespace velmora::view
