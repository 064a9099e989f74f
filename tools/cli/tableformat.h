#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::cli {

// Rows to print: a header of field names and rows of the same width. Texts are UTF-8 and are
// written as they are.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// A reply's rows as a table: the record's field names as the header, then each row (as `shown`
// gives it, when given) up to the first row whose `end` field is empty. The service's rows come in a
// fixed-size array, and an empty key field marks where the reply's rows ended.
template <typename Record, typename Show = std::identity>
Table RecordTable(std::span<const Record> rows, std::string Record::*end, Show shown = {}) {
    Table table;
    for (std::size_t i = 0; i < Record::kFieldCount; ++i) {
        table.header.emplace_back(Record::kFields.names[i]);
    }
    for (const Record& row : rows) {
        if ((row.*end).empty()) {
            break;
        }
        Record fields = shown(row);
        auto& line = table.rows.emplace_back();
        for (std::size_t i = 0; i < Record::kFieldCount; ++i) {
            line.push_back(std::move(fields[i]));
        }
    }
    return table;
}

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
