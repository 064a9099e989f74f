// The first worksheet of an Excel 97-2003 workbook (BIFF8), read from its records.
//
// libfreexl, which read these files before, allocates the whole cell table a sheet declares
// (up to 65,536 x 256 cells, 256 MB) for every sheet of the file, and the rows were then
// copied out whole: a file of a few kilobytes took gigabytes. Here the cells that exist are
// kept as they are read, in a few bytes each, a cell of the shared string table as the
// string's number, and only one row at a time is turned into text.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "catalogue/compoundfile.h"
#include "catalogue/littleendian.h"
#include "catalogue/table.h"
#include "platform/fileio.h"

namespace velmora::server::catalogue {

namespace {

// Larger than any sheet Excel 97-2003 can hold (65,536 rows of 256 columns, as exported).
constexpr std::size_t kMaxWorkbookBytes = std::size_t{512} << 20;

constexpr std::uint16_t kBeginningOfFile = 0x0809;
constexpr std::uint16_t kEndOfFile = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kSheet = 0x0085;
constexpr std::uint16_t kSharedStrings = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRichString = 0x00D6;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kFormulaString = 0x0207;
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kGlobals = 0x0005;
constexpr std::uint16_t kWorksheet = 0x0010;

struct Record {
    std::uint16_t type = 0;
    std::string_view data;
    std::size_t offset = 0;  // of its header in the stream
};

// The records of a stream from `at` on; a record cut short by the end of the stream ends it.
class Records final {
public:
    Records(std::string_view stream, std::size_t at) : m_stream(stream), m_at(at) {}

    std::optional<Record> Next() {
        if (m_at + 4 > m_stream.size()) return std::nullopt;
        const std::size_t length = Le16(m_stream, m_at + 2);
        if (m_at + 4 + length > m_stream.size()) return std::nullopt;
        Record record{Le16(m_stream, m_at), m_stream.substr(m_at + 4, length), m_at};
        m_at += 4 + length;
        return record;
    }
    std::optional<Record> Peek() const { return Records(*this).Next(); }

private:
    std::string_view m_stream;
    std::size_t m_at;
};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Characters of a BIFF8 string as UTF-8: one byte each (Latin-1) or two (UTF-16LE, whose
// surrogate pairs are joined; a lone surrogate becomes U+FFFD). A pair split across two
// records is joined through `pendingHigh`.
void AppendCharacters(std::string& out, std::string_view bytes, bool wide, char16_t* pendingHigh) {
    if (!wide) {
        for (const char byte : bytes) AppendUtf8(out, static_cast<unsigned char>(byte));
        return;
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = Le16(bytes, i);
        if (*pendingHigh != 0) {
            const char16_t high = std::exchange(*pendingHigh, char16_t{0});
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            AppendUtf8(out, 0xFFFD);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            *pendingHigh = unit;
        } else {
            AppendUtf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
    }
}

// A record and the continuation records after it, read as one run of bytes, except that
// the characters of a string that go on in the next record start there with a flags byte of
// their own (whether they are one byte or two).
class ContinuedBytes final {
public:
    explicit ContinuedBytes(std::vector<std::string_view> parts) : m_parts(std::move(parts)) {}

    bool Skip(std::size_t n) {
        while (n > 0) {
            if (!Ready()) return false;
            const std::size_t step = std::min(n, Left());
            m_at += step;
            n -= step;
        }
        return true;
    }
    std::optional<std::uint32_t> Number(std::size_t width) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            if (!Ready()) return std::nullopt;
            value |= std::uint32_t{static_cast<unsigned char>(m_parts[m_part][m_at++])} << (8 * i);
        }
        return value;
    }
    // `count` characters, starting as one byte each unless `wide`, into `out` as UTF-8.
    bool Characters(std::size_t count, bool wide, std::string* out) {
        char16_t pendingHigh = 0;
        while (count > 0) {
            if (Left() == 0) {
                if (m_part + 1 >= m_parts.size() || m_parts[m_part + 1].empty()) return false;
                ++m_part;
                m_at = 0;
                wide = (static_cast<unsigned char>(m_parts[m_part][m_at++]) & 0x01) != 0;
                continue;
            }
            const std::size_t width = wide ? 2 : 1;
            const std::size_t here = std::min(count, Left() / width);
            if (here == 0) return false;  // a character split between two records
            AppendCharacters(*out, m_parts[m_part].substr(m_at, here * width), wide, &pendingHigh);
            m_at += here * width;
            count -= here;
        }
        if (pendingHigh != 0) AppendUtf8(*out, 0xFFFD);
        return true;
    }

private:
    std::size_t Left() const { return m_parts[m_part].size() - m_at; }
    // Moves to the next record when this one is used up; false at the end of the last.
    bool Ready() {
        while (Left() == 0) {
            if (m_part + 1 >= m_parts.size()) return false;
            ++m_part;
            m_at = 0;
        }
        return true;
    }

    std::vector<std::string_view> m_parts;
    std::size_t m_part = 0;
    std::size_t m_at = 0;
};

// A BIFF8 string: character count (one or two bytes), flags, the optional counts of
// formatting runs and extended data, the characters, then the runs and the data.
bool ReadString(ContinuedBytes& in, std::size_t countWidth, std::string* out) {
    const auto count = in.Number(countWidth);
    const auto flags = in.Number(1);
    if (!count || !flags) return false;
    std::uint32_t runs = 0;
    std::uint32_t extended = 0;
    if ((*flags & 0x08) != 0) {
        const auto n = in.Number(2);
        if (!n) return false;
        runs = *n;
    }
    if ((*flags & 0x04) != 0) {
        const auto n = in.Number(4);
        if (!n) return false;
        extended = *n;
    }
    return in.Characters(*count, (*flags & 0x01) != 0, out) && in.Skip(std::size_t{runs} * 4 + extended);
}

// The shared string table as one buffer of UTF-8 and where each string starts in it: a few
// bytes a string besides its characters, however many cells show it.
class SharedStrings final {
public:
    bool Read(std::vector<std::string_view> parts) {
        ContinuedBytes in(std::move(parts));
        const auto total = in.Number(4);
        const auto unique = in.Number(4);
        if (!total || !unique) return false;
        for (std::uint32_t i = 0; i < *unique; ++i) {
            m_starts.push_back(m_text.size());
            if (!ReadString(in, 2, &m_text)) return false;
        }
        return true;
    }
    std::optional<std::string_view> At(std::uint32_t index) const {
        if (index >= m_starts.size()) return std::nullopt;
        const std::size_t end = index + 1 < m_starts.size() ? m_starts[index + 1] : m_text.size();
        return std::string_view(m_text).substr(m_starts[index], end - m_starts[index]);
    }

private:
    std::string m_text;
    std::vector<std::size_t> m_starts;
};

// Excel keeps every number as a double: ids and counts come back as 520012345678.0, prices
// as 19.9. Whole numbers are written without a fraction so that ids stay exact.
std::string NumberText(double value) {
    char buffer[64];
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
    }
    return buffer;
}

// A number packed in 30 bits: an integer or the top of a double, divided by 100 when flagged.
double RkValue(std::uint32_t rk) {
    double value = 0;
    if ((rk & 0x02) != 0) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) != 0 ? value / 100 : value;
}

// One cell as read: where it is and what it holds, its text kept elsewhere.
struct Cell {
    enum class Kind : std::uint8_t { Number, Shared, Text };
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    Kind kind = Kind::Number;
    std::uint32_t index = 0;   // of the shared string (Shared), of the text's start (Text)
    std::uint32_t length = 0;  // of the text (Text)
    double number = 0;
};

class SheetCells final {
public:
    void AddNumber(std::uint16_t row, std::uint16_t column, double value) {
        Cell cell;
        cell.row = row;
        cell.column = column;
        cell.number = value;
        Add(cell);
    }
    void AddShared(std::uint16_t row, std::uint16_t column, std::uint32_t index) {
        Cell cell;
        cell.row = row;
        cell.column = column;
        cell.kind = Cell::Kind::Shared;
        cell.index = index;
        Add(cell);
    }
    // A text of the sheet's own, kept cut to one byte past the cell bound.
    void AddText(std::uint16_t row, std::uint16_t column, std::string_view text) {
        text = text.substr(0, kMaxCellBytes + 1);
        Cell cell;
        cell.row = row;
        cell.column = column;
        cell.kind = Cell::Kind::Text;
        cell.index = static_cast<std::uint32_t>(m_texts.size());
        cell.length = static_cast<std::uint32_t>(text.size());
        m_texts.append(text);
        Add(cell);
    }

    // The rows in order, each cell in its column, empty rows left out. Nullopt when all
    // went to `sink` or it stopped taking them (`*stopped`); otherwise what is wrong.
    std::optional<std::string> EmitRows(const SharedStrings& strings, const RowSink& sink, bool* stopped) {
        // Writers put cells in row order; a stable sort keeps the later of two cells that
        // claim one place last, so it is the one shown, as a spreadsheet would.
        std::stable_sort(m_cells.begin(), m_cells.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        for (std::size_t first = 0; first < m_cells.size();) {
            std::size_t end = first;
            while (end < m_cells.size() && m_cells[end].row == m_cells[first].row) ++end;
            TableRow row;
            row.line = static_cast<std::int64_t>(m_cells[first].row) + 1;
            bool blank = true;
            for (std::size_t i = first; i < end; ++i) {
                const Cell& cell = m_cells[i];
                if (i + 1 < end && m_cells[i + 1].column == cell.column) continue;
                while (row.cells.size() < cell.column) row.AddCell({});
                std::string number;
                std::string_view text;
                if (cell.kind == Cell::Kind::Number) {
                    number = NumberText(cell.number);
                    text = number;
                } else if (cell.kind == Cell::Kind::Text) {
                    text = std::string_view(m_texts).substr(cell.index, cell.length);
                } else if (const auto shared = strings.At(cell.index)) {
                    text = *shared;
                } else {
                    return "row " + std::to_string(row.line) + ": a cell names a string the workbook does not have";
                }
                blank = blank && text.empty();
                row.AddCell(text);
            }
            if (!blank && !sink(row)) {
                *stopped = true;
                return std::nullopt;
            }
            first = end;
        }
        return std::nullopt;
    }

private:
    void Add(const Cell& cell) {
        // A sheet has 256 columns; a cell beyond them is nobody's.
        if (cell.column < kMaxRowCells) m_cells.push_back(cell);
    }

    std::vector<Cell> m_cells;
    std::string m_texts;
};

// The parts of a record followed by its continuations, and the record after them.
std::vector<std::string_view> WithContinuations(const Record& first, Records& records) {
    std::vector<std::string_view> parts{first.data};
    while (const auto next = records.Peek()) {
        if (next->type != kContinue) break;
        parts.push_back(records.Next()->data);
    }
    return parts;
}

// Reads one record into `cells` when it is a cell; false when it is shorter than its kind
// needs. A formula's text result comes in the record after it.
bool ReadCell(const Record& record, Records& records, SheetCells& cells) {
    const std::string_view d = record.data;
    const auto row = [&] { return Le16(d, 0); };
    const auto column = [&] { return Le16(d, 2); };
    switch (record.type) {
        case kLabelSst:
            if (d.size() < 10) return false;
            cells.AddShared(row(), column(), Le32(d, 6));
            return true;
        case kNumber: {
            if (d.size() < 14) return false;
            double value = 0;
            std::memcpy(&value, d.data() + 6, sizeof value);
            cells.AddNumber(row(), column(), value);
            return true;
        }
        case kRk:
            if (d.size() < 10) return false;
            cells.AddNumber(row(), column(), RkValue(Le32(d, 6)));
            return true;
        case kMulRk:
            // Row and first column, then six bytes a cell (format, number), then the last column.
            if (d.size() < 6) return false;
            for (std::size_t at = 4, c = column(); at + 8 <= d.size() && c <= 0xFFFF; at += 6, ++c) {
                cells.AddNumber(row(), static_cast<std::uint16_t>(c), RkValue(Le32(d, at + 2)));
            }
            return true;
        case kLabel:
        case kRichString: {
            if (d.size() < 6) return false;
            ContinuedBytes in({d.substr(6)});
            std::string text;
            if (!ReadString(in, 2, &text)) return false;
            cells.AddText(row(), column(), text);
            return true;
        }
        case kBoolErr:
            // A true or false shows as 1 or 0; an error value shows nothing.
            if (d.size() < 8) return false;
            if (d[7] == 0) cells.AddNumber(row(), column(), static_cast<unsigned char>(d[6]));
            return true;
        case kFormula: {
            if (d.size() < 14) return false;
            if (Le16(d, 12) != 0xFFFF) {
                double value = 0;
                std::memcpy(&value, d.data() + 6, sizeof value);
                cells.AddNumber(row(), column(), value);
            } else if (d[6] == 0) {
                // A text result: in the string record that follows.
                const auto next = records.Peek();
                if (next && next->type == kFormulaString) {
                    records.Next();
                    ContinuedBytes in(WithContinuations(*next, records));
                    std::string text;
                    if (!ReadString(in, 2, &text)) return false;
                    cells.AddText(row(), column(), text);
                }
            } else if (d[6] == 1) {
                cells.AddNumber(row(), column(), static_cast<unsigned char>(d[8]));
            }
            return true;
        }
        default:
            return true;
    }
}

// The workbook's globals: its shared strings and where its first worksheet starts.
struct Globals {
    SharedStrings strings;
    std::optional<std::size_t> firstWorksheet;
};

std::optional<std::string> ReadGlobals(std::string_view stream, Globals* globals) {
    Records records(stream, 0);
    const auto begin = records.Next();
    if (!begin || begin->type != kBeginningOfFile || begin->data.size() < 4) return "no workbook in it";
    if (Le16(begin->data, 0) != kBiff8 || Le16(begin->data, 2) != kGlobals) {
        return "it was saved by an Excel older than 97; save it as Excel 97-2003 (.xls) or CSV";
    }
    bool sawStrings = false;
    while (const auto record = records.Next()) {
        switch (record->type) {
            case kEndOfFile:
                return std::nullopt;
            case kFilePass:
                return "it is protected with a password";
            case kSheet:
                // Stream offset, visibility, kind (0 a worksheet), name.
                if (record->data.size() >= 6 && record->data[5] == 0 && !globals->firstWorksheet) {
                    globals->firstWorksheet = Le32(record->data, 0);
                }
                break;
            case kSharedStrings:
                if (sawStrings) return "it has more than one shared string table";
                sawStrings = true;
                if (!globals->strings.Read(WithContinuations(*record, records))) {
                    return "its shared string table is cut short";
                }
                break;
            default:
                break;
        }
    }
    return "its workbook part has no end";
}

// Nullopt when every row went to `sink` or it stopped taking them (`*stopped`); otherwise
// what is wrong with the sheet.
std::optional<std::string> ReadFirstWorksheet(std::string_view stream, const Globals& globals, const RowSink& sink,
                                              bool* stopped) {
    if (!globals.firstWorksheet || *globals.firstWorksheet >= stream.size()) return "it has no worksheet";
    Records records(stream, *globals.firstWorksheet);
    const auto begin = records.Next();
    if (!begin || begin->type != kBeginningOfFile || begin->data.size() < 4 || Le16(begin->data, 2) != kWorksheet) {
        return "it has no worksheet";
    }
    SheetCells cells;
    while (const auto record = records.Next()) {
        if (record->type == kEndOfFile) return cells.EmitRows(globals.strings, sink, stopped);
        if (record->type == kBeginningOfFile) return "a worksheet holds another part";
        if (!ReadCell(*record, records, cells)) return "a cell record is cut short";
    }
    return "its worksheet has no end";
}

}  // namespace

bool ReadXlsRows(const std::string& path, const RowSink& sink, std::string* error) {
    std::string workbook;
    {
        std::string readError;
        const auto bytes = platform::ReadFileCapped(path, kMaxWorkbookBytes, &readError);
        if (!bytes) {
            *error = "cannot read " + path + ": " + readError;
            return false;
        }
        if (const auto problem = ExtractWorkbook(*bytes, &workbook)) {
            *error = path + " is not a well-formed Excel 97-2003 (.xls) workbook: " + *problem;
            return false;
        }
    }
    Globals globals;
    bool stopped = false;
    std::optional<std::string> problem = ReadGlobals(workbook, &globals);
    if (!problem) problem = ReadFirstWorksheet(workbook, globals, sink, &stopped);
    if (problem) {
        *error = "cannot read " + path + " as an Excel 97-2003 (.xls) workbook: " + *problem;
        return false;
    }
    // A sink that stopped has said why itself.
    return !stopped;
}

bool ReadXls(const std::string& path, std::vector<TableRow>* rows, std::string* error) {
    rows->clear();
    return ReadXlsRows(
        path,
        [rows](TableRow& row) {
            rows->push_back(std::move(row));
            return true;
        },
        error);
}

}  // namespace velmora::server::catalogue
