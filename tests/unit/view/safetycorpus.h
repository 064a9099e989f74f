/*
 * Supplies the inputs of a rendering check that crosses every text in kHostileTexts with every
 * place a row value reaches the page. RowField names those places: eight fields of a row plus the
 * credit icon base address, which the renderer takes apart from the rows. FieldName gives each
 * place a label for failure messages. PutHostile writes one text into one place, so a test can
 * change a single place at a time.
 */
#pragma once

#include <array>
#include <string>

#include "service/records.h"

namespace velmora::view::test {

// Texts that try to run `canary()` from a row field: tags, event handlers, script
// addresses and quotes that try to leave an attribute. Every one must stay inert in every
// field.
inline constexpr std::array<const char*, 22> kHostileTexts = {
    "<script>canary()</script>",
    "<SCRIPT SRC=http://127.0.0.1:1/x.js></SCRIPT>",
    "<img src=x onerror=canary()>",
    "<svg onload=canary()>",
    "\"><script>canary()</script>",
    "'><script>canary()</script>",
    "\" onmouseover=\"canary()\" x=\"",
    "' onmouseover='canary()' x='",
    "javascript:canary()",
    "JaVaScRiPt:canary()",
    " javascript:canary()",
    "data:text/html,<script>canary()</script>",
    "http://127.0.0.1:1/\"onerror=\"canary()",
    "http://127.0.0.1:1/ onerror=canary() x",
    "http://127.0.0.1:1/\\\"onerror=canary()",
    "<span class=h onclick=canary()>x</span>",
    "<span class=\"h\" onmouseover=\"canary()\">x</span>",
    "<span class=\"h\"x onmouseover=canary()>x</span>",
    "</span></a><img src=x onerror=canary()>",
    "<b onclick=canary()>x</b>",
    "</div><div onclick=canary()>x",
    "<!--<img src=x onerror=canary()>-->",
};

// IconBase is not a row member; PutHostile routes it to the separate address argument.
enum class RowField { Title, Nick, Price, Volume, Location, ClickUrl, ShopUrl, PicUrl, IconBase };

// Lists each of the nine enumerators once; a value left out here would never be tried.
inline constexpr std::array<RowField, 9> kAllRowFields = {
    RowField::Title,    RowField::Nick,    RowField::Price,  RowField::Volume,   RowField::Location,
    RowField::ClickUrl, RowField::ShopUrl, RowField::PicUrl, RowField::IconBase,
};

inline const char* FieldName(RowField field) {
    switch (field) {
        case RowField::Title:
            return "title";
        case RowField::Nick:
            return "nick";
        case RowField::Price:
            return "price";
        case RowField::Volume:
            return "volume";
        case RowField::Location:
            return "item_location";
        case RowField::ClickUrl:
            return "click_url";
        case RowField::ShopUrl:
            return "shop_click_url";
        case RowField::PicUrl:
            return "pic_url";
        case RowField::IconBase:
            return "icon base";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "";
}

// Puts `text` into `field` of `row`, or into `iconBase` for the icon address.
inline void PutHostile(RowField field, const std::string& text, service::Tbk_Items_Info& row, std::string& iconBase) {
    switch (field) {
        case RowField::Title:
            row.title = text;
            break;
        case RowField::Nick:
            row.nick = text;
            break;
        case RowField::Price:
            row.price = text;
            break;
        case RowField::Volume:
            row.volume = text;
            break;
        case RowField::Location:
            row.item_location = text;
            break;
        case RowField::ClickUrl:
            row.click_url = text;
            break;
        case RowField::ShopUrl:
            row.shop_click_url = text;
            break;
        case RowField::PicUrl:
            row.pic_url = text;
            break;
        case RowField::IconBase:
            // The row stays as it was, so the icon address is the only place changed.
            iconBase = text;
            break;
    }
}

}  // namespace velmora::view::test
