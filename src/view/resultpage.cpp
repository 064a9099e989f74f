/*
 * Builds a search-result page as one text: the fixed head of the chosen layout, one block per row
 * up to a limit, then "</body>". Every row field passes through the htmlsafety functions on its
 * way in. Each credit icon address is the checked prefix plus a name from
 * service::CreditIconFileName. BuildResultPageText returns the UTF-8 text, and the Build…Page
 * functions pass it through platform::Utf8ToGbkWithReferences. BuildWholeListPage drops the
 * kPageItemCount limit and uses every row.
 */
#include "view/resultpage.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "platform/textcodec.h"
#include "service/creditlevels.h"
#include "view/htmlsafety.h"

namespace velmora::view {

namespace {

// clang-format off
// The head texts are the pages' fixed format: their bytes, including the runs of spaces,
// the stray ".h{color:#}" rule and the odd "border-width=0;" style, are kept as they are.
constexpr std::string_view kBigPicturesHead =
    "<head> <meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
    "  <style> .li{ width:230px; float: left; margin:8px; }"
    "  .div_pic{ width:230px; height:230px; line-height:230px; border:1px solid #dddddd; overflow:hidden; position:relative; text-align:center; float: left; background-color:#ffffff; margin-right: 8px; cursor: pointer; }"
    " .div_pic p {   position:static;   position:absolute;   top:50%;   vertical-align:middle }"
    " .div_pic img {   position:static;   position:relative;   top:-50%;left:-50%;   vertical-align:middle }"
    " .div_title{ width: 230px; height:46px; padding-top: 6px; line-height: 18px; }"
    " a{ color: #0063DC; text-decoration: none; }"
    " a:hover{ color: #ff6600; text-decoration: underline; }"
    " .div_price{float:left;width:90px;padding-bottom:8px;}"
    ".b{font-weight:bold;font-size: 16px;color: #FF2900;}"
    " .div_30{width:auto;padding-bottom:9px;padding-top:3px;text-align:right;color:#404040;}"
    " .div_nick{width:130px;float:left;}"
    " .div_local{width:auto;color:#404040;text-align:right;}"
    " body,td,th { font-family: 宋体; font-size: 12px; color: #797979; }"
    ".h{color:#ff2900;}"
    " </style><script language=\"javascript\">function OnPic(index){open(click_url[index].href);}</script>"
    " </head><body leftMargin=0  topMargin=10 scroll=\"no\" style=\"width:100%; border-width=0;\">";

// Both heads define OnPic, which the picture click handlers call with the row index, reading
// click_url[index]. Every row's title link carries id click_url. Only the list head defines over
// and out, which the list rows call on mouse over and out.
constexpr std::string_view kListHead =
    "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
    "<style type=\"text/css\">.li{height: 80px;width:auto;MARGIN: 0px;border:1px solid #dddddd;padding-top: 7px;padding-right: 4px;padding-bottom: 6px;padding-left: 5px;}"
    ".div_pic{width:80px;height:80px;line-height:80px;border:1px solid #dddddd;overflow:hidden;position:relative;text-align:center;float: left;background-color:#ffffff;margin-right: 8px;margin-left:8px;cursor: pointer;}"
    ".div_pic p { position:static; position:absolute; top:50%; vertical-align:middle}"
    ".div_pic img { position:static; position:relative; top:-50%;left:-50%; vertical-align:middle}"
    ".div_title{width: 180px;padding-top: 6px;font-size: 12px;line-height: 18px;float: left;margin-right: 14px;}"
    ".div_title a{color: #0063DC;text-decoration: none;}"
    ".div_title a:hover{color: #ff6600;text-decoration: underline;}"
    ".div_price{width:80px;float:left;text-align:center;padding-top: 30px;}"
    ".a{font-size: 12px;color: #797979;}"
    ".b{font-size:14px;font-weight:bold;color: #FF2900;}"
    ".div_local{margin-right:12px;width:80px;padding-top:32px; font-size:12px; color:#404040;text-align:center; float:left}"
    ".div_30{width:100px;margin-right:10px;padding-top:30px; font-size:12px; color:#404040;float:left}"
    ".div_nick{font-size:12px;width:70px;padding-top:30px;text-align:center; float:left}"
    ".div_nick a{color:#0063DC;}"
    ".div_nick a:hover{color:#ff6600}"
    ".div_credit{padding-top:30px;text-align:center;}"
    ".h{color:#}"
    "body,td,th {font-family: 宋体;}"
    ".h{color:#ff2900;}"
    "</style>"
    "<script language=\"javascript\">function over(mydiv) {mydiv.style.border=\"1px solid #99bbe8\";mydiv.style.background= \"#dfe8f6\";}"
    "function out(mydiv){mydiv.style.border=\"1px solid #dddddd\";mydiv.style.background= \"\";}"
    "function OnPic(index){open(click_url[index].href);}</script>"
    "</head><body leftMargin=0  topMargin=0 scroll=\"no\" style=\"width:100%; border-width=0;\">";

// clang-format on

// An item with typical texts takes well under this many bytes; reserving it per item
// avoids regrowing the page while it is built.
constexpr std::size_t kItemReserve = 1024;

// to_chars writes decimal digits with no terminator. 24 bytes exceed the 20 digits of the largest
// 64-bit size_t, so the write cannot run out of room.
void AppendIndex(std::string& out, std::size_t index) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), index);
    out.append(digits.data(), result.ptr);
}

std::string_view CreditIconNameView(std::string_view scoreText) {
    // from_chars alone would accept "5abc" and a leading minus; only a whole number of
    // digits counts as a score.
    if (scoreText.empty() || scoreText.front() < '0' || scoreText.front() > '9') {
        // An empty view means no icon name, so the icon address ends at the prefix.
        return {};
    }
    int score = 0;
    const char* const last = scoreText.data() + scoreText.size();
    const auto result = std::from_chars(scoreText.data(), last, score);
    // Example: "5" and "05" both give 5 and a name. "0", "21" and "5abc" give nothing, and a
    // number too large for int fails through ec.
    if (result.ec != std::errc{} || result.ptr != last || score < 1 || score > 20) {
        return {};
    }
    return service::CreditIconFileName(score);
}

// The icon addresses of a page share the setting and "newrank/"; that part is checked and
// encoded once. The names come from the fixed table and need neither. When the setting is
// not a web address the prefix is empty and so is every icon attribute.
std::string CreditIconPrefix(std::string_view creditIconBaseUrl) {
    // The setting is joined as it stands, so one without a trailing slash runs straight into
    // "newrank/".
    std::string address(creditIconBaseUrl);
    address += "newrank/";
    return SafeUrl(address);
}

void AppendCreditIconUrl(std::string& out, const service::Tbk_Items_Info& row, std::string_view iconPrefix) {
    // With an empty prefix nothing is written and the score is never parsed.
    if (!iconPrefix.empty()) {
        out.append(iconPrefix);
        out.append(CreditIconNameView(row.seller_credit_score));
    }
}

void AppendBigPicturesItem(std::string& out, std::size_t index, const service::Tbk_Items_Info& row,
                           std::string_view iconPrefix) {
    // Order of blocks: picture, title link, price, 30-day sales, seller link with credit icon,
    // then location. The row index ties the picture's click to this row's link.
    out += "<div class=\"li\">";
    out += "<div class=\"div_pic\" onclick=\"OnPic(";
    AppendIndex(out, index);
    out += ")\"><p><img src=\"";
    AppendSafeUrl(out, row.pic_url);
    // The image address is pic_url plus "_b.jpg". A refused pic_url leaves only the suffix in the
    // attribute.
    out += "_b.jpg\" /></p></div>";
    out += "<div class=\"div_title\"><a id=\"click_url\" href=\"";
    AppendSafeUrl(out, row.click_url);
    out += "\" target=\"_blank\">";
    // The title is the only field that may carry markup; every other text field is escaped.
    AppendTitleMarkup(out, row.title);
    out += "</a></div>";
    out += "<div class=\"div_price\">￥<span class=\"b\">";
    AppendEscapedText(out, row.price);
    out += "</span></div>";
    out += "<div class=\"div_30\">30天已售出 ";
    AppendEscapedText(out, row.volume);
    out += " 件</div>";
    out += "<div class=\"div_nick\"><a href=\"";
    AppendSafeUrl(out, row.shop_click_url);
    out += "\" target=\"_blank\">";
    AppendEscapedText(out, row.nick);
    out += "</a><br /><img src=\"";
    AppendCreditIconUrl(out, row, iconPrefix);
    out += "\" /></div>";
    out += "<div class=\"div_local\">";
    AppendEscapedText(out, row.item_location);
    out += "</div>";
    out += "</div>";
}

// Unlike the big pictures, the list puts the location before the sales count, writes
// onClick in mixed case and gives the credit icon a block of its own without the space
// before "/>".
void AppendListItem(std::string& out, std::size_t index, const service::Tbk_Items_Info& row,
                    std::string_view iconPrefix) {
    out += "<div class=\"li\" onMouseOver=\"over(this)\" onMouseOut=\"out(this)\">";
    out += "<div class=\"div_pic\" onClick=\"OnPic(";
    AppendIndex(out, index);
    out += ")\"><p><img src=\"";
    AppendSafeUrl(out, row.pic_url);
    // The list uses the "_sum.jpg" picture where the big pictures use "_b.jpg".
    out += "_sum.jpg\" /></p></div>";
    out += "<div class=\"div_title\"><a id=\"click_url\" href=\"";
    AppendSafeUrl(out, row.click_url);
    // The list wraps the title in an extra span of class div_title1.
    out += "\" target=\"_blank\"><span class=\"div_title1\">";
    AppendTitleMarkup(out, row.title);
    out += "</span></a></div>";
    out += "<div class=\"div_price\"><span class=\"a\">￥</span><span class=\"b\">";
    AppendEscapedText(out, row.price);
    out += "</span></div>";
    out += "<div class=\"div_local\">";
    AppendEscapedText(out, row.item_location);
    out += "</div>";
    out += "<div class=\"div_30\">30天售出 ";
    AppendEscapedText(out, row.volume);
    out += " 件</div>";
    out += "<div class=\"div_nick\"><a href=\"";
    AppendSafeUrl(out, row.shop_click_url);
    out += "\" target=\"_blank\">";
    AppendEscapedText(out, row.nick);
    out += "</a></div>";
    out += "<div class=\"div_credit\"><img src=\"";
    AppendCreditIconUrl(out, row, iconPrefix);
    out += "\"/></div>";
    out += "</div>";
}

}  // namespace

std::string CreditIconName(std::string_view scoreText) { return std::string(CreditIconNameView(scoreText)); }

std::string_view ListHeadText() { return kListHead; }
std::string_view BigPicturesHeadText() { return kBigPicturesHead; }

namespace {

std::string PageText(PageLayout layout, std::span<const service::Tbk_Items_Info> rows,
                     std::string_view creditIconBaseUrl, std::size_t limit) {
    // Any layout other than List gets the big pictures head.
    const std::string_view head = layout == PageLayout::List ? kListHead : kBigPicturesHead;
    // limit becomes the smaller of the row count and the requested count, so an empty span gives
    // just the head and "</body>".
    limit = rows.size() < limit ? rows.size() : limit;
    // The icon prefix is checked and encoded once per page, not once per row.
    const std::string iconPrefix = CreditIconPrefix(creditIconBaseUrl);
    std::string page;
    // The extra 8 bytes cover the closing "</body>".
    page.reserve(head.size() + limit * kItemReserve + 8);
    page.append(head);
    for (std::size_t i = 0; i < limit; ++i) {
        const service::Tbk_Items_Info& row = rows[i];
        // The first row with an empty title ends the page, and no later row is shown even if it
        // has a title. Because rows are only cut at the end, each shown row's index equals its
        // position in rows, which OnPic relies on.
        if (row.title.empty()) {
            break;
        }
        if (layout == PageLayout::List) {
            AppendListItem(page, i, row, iconPrefix);
        } else {
            AppendBigPicturesItem(page, i, row, iconPrefix);
        }
    }
    page += "</body>";
    return page;
}

}  // namespace

std::string BuildResultPageText(PageLayout layout, std::span<const service::Tbk_Items_Info> rows,
                                std::string_view creditIconBaseUrl) {
    // At most kPageItemCount rows reach the page.
    return PageText(layout, rows, creditIconBaseUrl, kPageItemCount);
}

std::string BuildResultPage(PageLayout layout, std::span<const service::Tbk_Items_Info> rows,
                            std::string_view creditIconBaseUrl) {
    // The whole page text is converted in one call, head included.
    return platform::Utf8ToGbkWithReferences(BuildResultPageText(layout, rows, creditIconBaseUrl));
}

std::string BuildListPage(std::span<const service::Tbk_Items_Info> rows, std::string_view creditIconBaseUrl) {
    return BuildResultPage(PageLayout::List, rows, creditIconBaseUrl);
}

std::string BuildBigPicturesPage(std::span<const service::Tbk_Items_Info> rows, std::string_view creditIconBaseUrl) {
    return BuildResultPage(PageLayout::BigPictures, rows, creditIconBaseUrl);
}

std::string BuildWholeListPage(std::span<const service::Tbk_Items_Info> rows, std::string_view creditIconBaseUrl) {
    // Here the limit is the row count, so every row is shown, up to the first empty title.
    return platform::Utf8ToGbkWithReferences(PageText(PageLayout::List, rows, creditIconBaseUrl, rows.size()));
}

}  // namespace velmora::view
