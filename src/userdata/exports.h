#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "userdata/result.h"
#include "userdata/saveditem.h"

namespace velmora::userdata {

// The selection list for use elsewhere. The spreadsheet forms have the columns a publisher
// works with: 标题, 价格, 30天销量, 佣金, 佣金比例, 店铺, 所在地, 推广链接, 图片, 加入时间; titles
// without their highlight markup, the time in the local zone ("2024-05-01 12:34:56").
// The files are written under a temporary name and renamed, so a failed export never leaves
// a half-written file in place of an older one.

// A time as the exports write it: "2024-05-01 12:34:56" in the local zone.
std::string LocalTimeText(std::int64_t secondsSinceEpoch);

// UTF-8 with a byte order mark, so spreadsheet programs read the Chinese; RFC 4180 (CRLF,
// quoted where needed). A text value that a spreadsheet would take for a formula (starting
// with =, +, -, @, tab or CR) gets a leading apostrophe, so that opening the file cannot run
// what an item's title says.
std::string ToCsv(std::span<const SavedItem> items);
Status WriteCsv(std::span<const SavedItem> items, const std::filesystem::path& file);

// One worksheet with a header row; price, sales, commission and rate as numbers (the rate as
// a percentage), the time as a date, everything else as text (never as a formula).
Status WriteXlsx(std::span<const SavedItem> items, const std::filesystem::path& file);

// A JSON array, one object per item, newest first as given: "key", "added_at" (seconds since
// 1970 UTC), "query", and the fifteen fields under their own names as texts, the title without
// its highlight markup. Bytes that are not valid UTF-8 become U+FFFD.
std::string ToJson(std::span<const SavedItem> items);
Status WriteJson(std::span<const SavedItem> items, const std::filesystem::path& file);

}  // namespace velmora::userdata
