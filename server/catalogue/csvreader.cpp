/*
 * Splits CSV text into TableRows while bounding each row's size. ReadCsvRows walks the text once,
 * cell by cell. It handles quoted fields with doubled quotes and embedded line ends, CR, LF or
 * CRLF record ends, and a trailing comma. Each non-blank row goes to the sink, which can stop the
 * read by returning false; ParseCsv supplies a sink that collects every row. TableRow::AddCell
 * caps the number of cells and the bytes per cell, noting the first excess in overLimit instead of
 * failing.
 */
#include <algorithm>

#include "catalogue/table.h"

namespace velmora::server::catalogue {

namespace {

bool IsBlank(const TableRow& row) {
    return std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& cell) { return cell.empty(); });
}

// Appends text[from, to) to `field` up to one byte past the cell bound: enough to tell that
// the cell is too long, never more.
void AppendBounded(std::string& field, std::string_view text, std::size_t from, std::size_t to) {
    // Room left before the field holds kMaxCellBytes + 1 bytes; the min keeps the subtraction from
    // wrapping once the field already has that many, when room becomes 0.
    const std::size_t room = kMaxCellBytes + 1 - std::min(field.size(), kMaxCellBytes + 1);
    field.append(text.substr(from, std::min(to - from, room)));
}

}  // namespace

void TableRow::AddCell(std::string_view text) {
    if (cells.size() >= kMaxRowCells) {
        // Only the first limit broken is recorded; cells past the count limit are dropped without
        // further notes.
        if (overLimit.empty()) overLimit = "more than " + std::to_string(kMaxRowCells) + " cells";
        return;
    }
    if (text.size() > kMaxCellBytes) {
        if (overLimit.empty()) {
            overLimit = "cell " + std::to_string(cells.size() + 1) + " is longer than " +
                        std::to_string(kMaxCellBytes) + " bytes";
        }
        // The cut cell is still stored so later columns keep their places, while overLimit tells
        // the caller the row is not whole.
        text = text.substr(0, kMaxCellBytes);
    }
    cells.emplace_back(text);
}

bool ReadCsvRows(std::string_view text, const RowSink& sink, std::string* error) {
    // Counts physical lines, including those inside quoted fields, so each row.line is the line
    // its record starts on.
    std::int64_t line = 1;
    std::size_t pos = 0;
    const std::size_t size = text.size();
    std::string field;
    while (pos < size) {
        TableRow row;
        row.line = line;
        bool endOfRecord = false;
        while (!endOfRecord) {
            field.clear();
            if (pos < size && text[pos] == '"') {
                const std::int64_t openedOn = line;
                ++pos;
                bool closed = false;
                while (pos < size) {
                    // Runs of plain bytes are taken whole; a quote or a line end is looked at.
                    const std::size_t stop = std::min(text.find_first_of("\"\n", pos), size);
                    AppendBounded(field, text, pos, stop);
                    pos = stop;
                    if (pos >= size) break;
                    if (text[pos] == '\n') {
                        ++line;
                        AppendBounded(field, text, pos, pos + 1);
                        ++pos;
                        continue;
                    }
                    // A doubled quote inside a quoted field stands for one quote, so "a""b" reads
                    // as a"b.
                    if (pos + 1 < size && text[pos + 1] == '"') {
                        AppendBounded(field, "\"", 0, 1);
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                // Reaching the end of the text inside quotes fails the whole read, naming the line
                // where the quote opened.
                if (!closed) {
                    *error = "line " + std::to_string(openedOn) + ": a quoted field is not closed";
                    return false;
                }
            }
            // Unquoted, or text after a closing quote, which exporters sometimes leave: kept
            // rather than the cell lost.
            const std::size_t stop = std::min(text.find_first_of(",\r\n", pos), size);
            AppendBounded(field, text, pos, stop);
            pos = stop;
            row.AddCell(field);
            if (pos >= size) {
                endOfRecord = true;
            } else if (text[pos] == ',') {
                ++pos;
                // A comma as the very last byte still ends a cell, so "a,b," gives three cells,
                // the last one empty.
                if (pos >= size) {
                    row.AddCell({});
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
        // Rows whose cells are all empty, such as an empty line, never reach the sink; a false
        // from the sink ends the read with false.
        if (!IsBlank(row) && !sink(row)) {
            return false;
        }
    }
    return true;
}

bool ParseCsv(std::string_view text, std::vector<TableRow>* rows, std::string* error) {
    rows->clear();
    return ReadCsvRows(
        text,
        [rows](TableRow& row) {
            rows->push_back(std::move(row));
            return true;
        },
        error);
}

}  // namespace velmora::server::catalogue
