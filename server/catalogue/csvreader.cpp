#include <algorithm>

#include "catalogue/table.h"

namespace velmora::server::catalogue {

namespace {

bool IsBlank(const TableRow& row) {
    return std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& cell) { return cell.empty(); });
}

}  // namespace

bool ParseCsv(std::string_view text, std::vector<TableRow>* rows, std::string* error) {
    rows->clear();
    std::int64_t line = 1;
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size) {
        TableRow row;
        row.line = line;
        std::string field;
        bool endOfRecord = false;
        while (!endOfRecord) {
            field.clear();
            if (pos < size && text[pos] == '"') {
                const std::int64_t openedOn = line;
                ++pos;
                bool closed = false;
                while (pos < size) {
                    const char c = text[pos];
                    if (c == '"') {
                        if (pos + 1 < size && text[pos + 1] == '"') {
                            field += '"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        closed = true;
                        break;
                    }
                    if (c == '\n') {
                        ++line;
                    }
                    field += c;
                    ++pos;
                }
                if (!closed) {
                    *error = "line " + std::to_string(openedOn) + ": a quoted field is not closed";
                    return false;
                }
                // Exporters sometimes leave text after the closing quote; keep it rather
                // than lose the cell.
                while (pos < size && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') {
                    field += text[pos++];
                }
            } else {
                while (pos < size && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') {
                    field += text[pos++];
                }
            }
            row.cells.push_back(field);
            if (pos >= size) {
                endOfRecord = true;
            } else if (text[pos] == ',') {
                ++pos;
                if (pos >= size) {
                    row.cells.emplace_back();
                    endOfRecord = true;
                }
            } else {
                if (text[pos] == '\r') {
                    ++pos;
                    if (pos < size && text[pos] == '\n') {
                        ++pos;
                    }
                } else {
                    ++pos;
                }
                ++line;
                endOfRecord = true;
            }
        }
        if (!IsBlank(row)) {
            rows->push_back(std::move(row));
        }
    }
    return true;
}

}  // namespace velmora::server::catalogue
