#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server::catalogue {

// One record of a product list with the line (CSV) or row (.xls) it starts on, counted
// from 1 as an editor or a spreadsheet shows it.
struct TableRow {
    std::int64_t line = 0;
    std::vector<std::string> cells;
};

// Splits CSV text into records: comma-separated fields, CRLF or LF line ends, quoted fields
// that may hold commas, line breaks and doubled quotes. Records of one empty field (blank
// lines) are left out. Fails on a quoted field that never ends.
bool ParseCsv(std::string_view text, std::vector<TableRow>* rows, std::string* error);

// Reads the first worksheet of a legacy Excel (.xls) file; empty rows are left out.
bool ReadXls(const std::string& path, std::vector<TableRow>* rows, std::string* error);

}  // namespace velmora::server::catalogue
