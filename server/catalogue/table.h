#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server::catalogue {

// No cell of a product list holds more than this; a longer one is kept cut to this length
// and its row marked (`overLimit`), so one cell can never cost more than this much.
inline constexpr std::size_t kMaxCellBytes = 64 * 1024;
// Nor does a row have more cells than an Excel 97-2003 sheet has columns.
inline constexpr std::size_t kMaxRowCells = 256;

// One record of a product list with the line (CSV) or row (.xls) it starts on, counted
// from 1 as an editor or a spreadsheet shows it.
struct TableRow {
    std::int64_t line = 0;
    std::vector<std::string> cells;
    // Why the row went past the bounds above, if it did: such a row is a bad row.
    std::string overLimit;

    // Adds a cell, cut to kMaxCellBytes; one past kMaxRowCells is dropped. Both mark the row.
    void AddCell(std::string_view text);
};

// Takes each row as it is read; false stops the reading (the reader then fails).
using RowSink = std::function<bool(TableRow& row)>;

// Splits CSV text into records: comma-separated fields, CRLF or LF line ends, quoted fields
// that may hold commas, line breaks and doubled quotes. Records of one empty field (blank
// lines) are left out. Each record goes to `sink` as soon as it is complete, so only one is
// ever held. Fails on a quoted field that never ends.
bool ReadCsvRows(std::string_view text, const RowSink& sink, std::string* error);

// Reads the rows of the first worksheet of a legacy Excel (.xls) file in order, empty rows
// left out. What it holds while reading follows the cells the sheet has, never the size the
// sheet declares, and cells sharing one string share one copy of it.
bool ReadXlsRows(const std::string& path, const RowSink& sink, std::string* error);

// The same, every row collected (for tests and the fuzz targets).
bool ParseCsv(std::string_view text, std::vector<TableRow>* rows, std::string* error);
bool ReadXls(const std::string& path, std::vector<TableRow>* rows, std::string* error);

}  // namespace velmora::server::catalogue
