#pragma once

#include <string_view>

#include "service/records.h"

namespace velmora::service {

// Reads an item search reply straight from its bytes when it is a plain XML document (see
// platform::PlainXmlReader), as the service writes them, and GetItems accepts it: its
// document element has a "total_results" child and every field it reads holds text. The
// rows are then exactly those that ParseItemsReply reads from the parsed document: every
// row emptied, then up to 64 filled with the element names of `names` (defaults applied).
//
// False, with `rows` untouched, for any other reply: one in another encoding or with
// comments, one that is not well-formed, that lacks "total_results" or whose fields hold more
// than text. The caller then reads it with the full parser, which reads or refuses it.
bool ReadPlainItemsReply(std::string_view body, const Tbk_Items_Info& names, ATbk_Items_Info& rows);

}  // namespace velmora::service
