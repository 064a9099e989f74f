#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

// Rows to print: a header of field names and rows of the same width. Texts are UTF-8 and are
// written as they are.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// Tab-separated, one line per row; a backslash, tab, line feed or carriage return inside a
// value is written as \\, \t, \n or \r, so every row stays on one line.
void WriteTsv(const Table& table, std::ostream& out);

// RFC 4180: CRLF line ends; a value with a comma, double quote, CR or LF is quoted and its
// double quotes doubled.
void WriteCsv(const Table& table, std::ostream& out);

// A JSON array with one object per row, keyed by the header's names in header order. Bytes
// that are not valid UTF-8 become U+FFFD.
void WriteJson(const Table& table, std::ostream& out);

using TableWriter = void (*)(const Table&, std::ostream&);

// The writer for "tsv", "csv" or "json"; nullptr for any other name.
TableWriter FindTableWriter(std::string_view format);

}  // namespace velmora::cli
