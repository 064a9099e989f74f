/*
 * Writes a Table in one of three text formats and picks the writer by its format name. The tsv and
 * csv writers print the header line and then each row through a line helper that escapes or quotes
 * single values. The json writer builds one ordered object per row and prints the whole array at
 * the end.
 */
#include "tableformat.h"

#include <nlohmann/json.hpp>

namespace velmora::cli {

namespace {

void WriteTsvLine(const std::vector<std::string>& values, std::ostream& out) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            out << '\t';
        }
        for (const char c : values[i]) {
            switch (c) {
                // The backslash is escaped too, so a literal backslash followed by t in the text
                // stays distinct from an escaped tab.
                case '\\':
                    out << "\\\\";
                    break;
                case '\t':
                    out << "\\t";
                    break;
                case '\n':
                    out << "\\n";
                    break;
                case '\r':
                    out << "\\r";
                    break;
                default:
                    out << c;
                    break;
            }
        }
    }
    out << '\n';
}

void WriteCsvLine(const std::vector<std::string>& values, std::ostream& out) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            out << ',';
        }
        const std::string& value = values[i];
        // Values with none of these characters are written bare; a value such as he said "hi"
        // becomes "he said ""hi""" in quotes.
        if (value.find_first_of(",\"\r\n") == std::string::npos) {
            out << value;
            continue;
        }
        out << '"';
        for (const char c : value) {
            if (c == '"') {
                out << '"';
            }
            out << c;
        }
        out << '"';
    }
    out << "\r\n";
}

}  // namespace

void WriteTsv(const Table& table, std::ostream& out) {
    WriteTsvLine(table.header, out);
    for (const auto& row : table.rows) {
        WriteTsvLine(row, out);
    }
}

void WriteCsv(const Table& table, std::ostream& out) {
    WriteCsvLine(table.header, out);
    for (const auto& row : table.rows) {
        WriteCsvLine(row, out);
    }
}

void WriteJson(const Table& table, std::ostream& out) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& row : table.rows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        // A row shorter than the header gives fewer keys; a repeated header name keeps its first
        // position but takes the later value.
        for (std::size_t i = 0; i < table.header.size() && i < row.size(); ++i) {
            object[table.header[i]] = row[i];
        }
        array.push_back(std::move(object));
    }
    out << array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

TableWriter FindTableWriter(std::string_view format) {
    if (format == "tsv") {
        return &WriteTsv;
    }
    if (format == "csv") {
        return &WriteCsv;
    }
    if (format == "json") {
        return &WriteJson;
    }
    return nullptr;
}

}  // namespace velmora::cli
