#include "catalogue/productimport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <map>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/itemtable.h"
#include "catalogue/sqlitehandle.h"
#include "catalogue/table.h"
#include "platform/fileio.h"
#include "platform/textcodec.h"
#include "platform/urltext.h"

namespace velmora::server::catalogue {

namespace {

enum Field : std::size_t {
    kId,
    kTitle,
    kPicture,
    kDetailUrl,
    kCategory,
    kClickUrl,
    kPrice,
    kVolume,
    kRate,
    kCommission,
    kNick,
    kShop,
    kFieldCount
};

// Header texts per field, most specific first. The back-office has changed its column
// captions over the years (22-, 26- and 27-column lists); the older captions stay accepted.
const std::array<std::vector<std::string_view>, kFieldCount> kHeaders = {{
    {"商品id", "商品编号", "宝贝id"},
    {"商品名称", "商品标题", "宝贝名称"},
    {"商品主图", "主图", "商品图片"},
    {"商品详情页链接地址", "商品链接", "商品详情页链接"},
    {"商品一级类目", "一级类目", "商品类目", "类目"},
    {"淘宝客链接", "淘宝客短链接(300天内有效)", "推广链接"},
    {"商品价格(单位:元)", "商品价格", "价格"},
    {"商品月销量", "月销量", "销量"},
    {"收入比率(%)", "收入比率", "佣金比率(%)", "佣金比率"},
    {"佣金", "预估佣金"},
    {"卖家旺旺", "旺旺", "卖家昵称"},
    {"店铺名称", "店铺名"},
}};

const char* const kFieldNames[kFieldCount] = {"商品id",       "商品名称",   "商品主图",           "商品详情页链接地址",
                                              "商品一级类目", "淘宝客链接", "商品价格(单位：元)", "商品月销量",
                                              "收入比率(%)",  "佣金",       "卖家旺旺",           "店铺名称"};

// The longest each field may be, in bytes of UTF-8: past any list the back-office made, and
// short enough that a page of forty items stays small for the client. Addresses get the
// length browsers and servers commonly take.
constexpr std::array<std::size_t, kFieldCount> kFieldBytes = {
    32,    // 商品id
    512,   // 商品名称
    2048,  // 商品主图
    2048,  // 商品详情页链接地址
    128,   // 商品一级类目
    2048,  // 淘宝客链接
    64,    // 商品价格
    64,    // 商品月销量
    64,    // 收入比率
    64,    // 佣金
    256,   // 卖家旺旺
    256,   // 店铺名称
};

// Larger than any product list in CSV: a million rows of 500 bytes.
constexpr std::size_t kMaxCsvBytes = std::size_t{512} << 20;

// Items without a category go here, as the demo catalogue does with its odds and ends.
constexpr std::string_view kFallbackCategory = "其他";

std::string_view TrimView(std::string_view text) {
    // ASCII blanks and the ideographic space, which exporters pad Chinese cells with.
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    bool changed = true;
    while (changed) {
        changed = false;
        while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
            text.remove_prefix(1);
            changed = true;
        }
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
            text.remove_suffix(1);
            changed = true;
        }
        if (text.starts_with(kIdeographicSpace)) {
            text.remove_prefix(kIdeographicSpace.size());
            changed = true;
        }
        if (text.ends_with(kIdeographicSpace)) {
            text.remove_suffix(kIdeographicSpace.size());
            changed = true;
        }
    }
    return text;
}

// A decimal with up to `scale` digits kept after the point (the rest rounds half up).
std::optional<std::int64_t> ParseScaled(std::string_view text, int scale) {
    std::int64_t whole = 0;
    std::size_t i = 0;
    bool digits = false;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) != 0 || text[i] == ','); ++i) {
        if (text[i] == ',') {
            continue;
        }
        whole = whole * 10 + (text[i] - '0');
        if (whole > kLimit) {
            return std::nullopt;
        }
        digits = true;
    }
    std::int64_t fraction = 0;
    int kept = 0;
    bool roundUp = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
            digits = true;
            if (kept < scale) {
                fraction = fraction * 10 + (text[i] - '0');
                ++kept;
            } else if (kept == scale) {
                roundUp = text[i] >= '5';
                ++kept;
            }
        }
    }
    if (!digits || i != text.size()) {
        return std::nullopt;
    }
    for (; kept < scale; ++kept) {
        fraction *= 10;
    }
    std::int64_t factor = 1;
    for (int k = 0; k < scale; ++k) {
        factor *= 10;
    }
    // The digit loop bounds the whole part only for the small scales; a count in 万 keeps
    // four places, so the scaled value itself must be checked before it is formed.
    const std::int64_t rest = fraction + (roundUp ? 1 : 0);
    if (whole > (std::numeric_limits<std::int64_t>::max() - rest) / factor) {
        return std::nullopt;
    }
    return whole * factor + rest;
}

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string_view StripPrefix(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) {
        text.remove_prefix(prefix.size());
    }
    return text;
}

// Only web addresses are kept; the service draws the picture or renders the page itself
// when the cell holds anything else.
std::string WebAddress(std::string_view text) {
    text = TrimView(text);
    if (text.starts_with("//")) {
        return "https:" + std::string(text);
    }
    if (platform::IsWebAddress(text)) {
        return std::string(text);
    }
    return {};
}

// Reads the list at `path` and hands its rows to `sink` one at a time: .xls by its
// signature, whatever the file is called, else CSV in UTF-8 (with or without a byte order
// mark) or GBK. A CSV list is held whole, and once more when it is GBK, never more.
bool ReadTable(const std::string& path, const RowSink& sink, std::string* error) {
    std::string readError;
    const auto bytes = platform::ReadFileCapped(path, kMaxCsvBytes, &readError);
    if (!bytes) {
        // Not a regular file (a device never ends), larger than any list, or unreadable.
        *error = "cannot read " + path + ": " + readError;
        return false;
    }
    // Compound-file signature of the Excel 97-2003 format.
    if (bytes->starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        return ReadXlsRows(path, sink, error);
    }
    if (bytes->starts_with("PK\x03\x04")) {
        *error = path + " is an .xlsx workbook; save it as Excel 97-2003 (.xls) or CSV";
        return false;
    }
    std::string decoded;
    std::string_view text = StripPrefix(*bytes, "\xEF\xBB\xBF");
    if (!platform::IsValidUtf8(text)) {
        // Lists saved by Excel on a Chinese Windows are in the ANSI code page, GBK.
        auto gbk = platform::GbkToUtf8(*bytes);
        if (!gbk) {
            *error = path + " is neither UTF-8 nor GBK text";
            return false;
        }
        decoded = std::move(*gbk);
        text = decoded;
    }
    std::string csvError;
    if (!ReadCsvRows(text, sink, &csvError)) {
        // Empty when the sink stopped: it has said why itself.
        if (!csvError.empty()) *error = path + ": " + csvError;
        return false;
    }
    return true;
}

struct Columns {
    std::array<int, kFieldCount> index{};
};

bool MapColumns(const TableRow& header, Columns* columns, std::string* error) {
    std::vector<std::string> names;
    names.reserve(header.cells.size());
    for (const std::string& cell : header.cells) {
        names.push_back(NormaliseHeader(cell));
    }
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        columns->index[field] = -1;
        for (std::string_view candidate : kHeaders[field]) {
            const std::string wanted = NormaliseHeader(candidate);
            for (std::size_t c = 0; c < names.size(); ++c) {
                if (names[c] == wanted) {
                    columns->index[field] = static_cast<int>(c);
                    break;
                }
            }
            if (columns->index[field] >= 0) {
                break;
            }
        }
    }
    for (Field required : {kId, kTitle, kPrice}) {
        if (columns->index[required] < 0) {
            *error = std::string("the list has no ") + kFieldNames[required] + " column (line " +
                     std::to_string(header.line) + " is taken as the header)";
            return false;
        }
    }
    return true;
}

std::string_view Cell(const TableRow& row, const Columns& columns, Field field) {
    const int index = columns.index[field];
    if (index < 0 || static_cast<std::size_t>(index) >= row.cells.size()) {
        return {};
    }
    return TrimView(row.cells[static_cast<std::size_t>(index)]);
}

struct Product {
    std::int64_t id = 0;
    std::string title;
    std::string picture;
    std::string detailUrl;
    std::string category;
    std::string clickUrl;
    std::int64_t priceCents = 0;
    std::int64_t volume = 0;
    std::int64_t rate = 0;
    std::string nick;
    std::string shop;
};

// Fills `product` from a row; on a bad row says why.
bool ReadProduct(const TableRow& row, const Columns& columns, Product* product, std::string* reason) {
    if (!row.overLimit.empty()) {
        *reason = row.overLimit;
        return false;
    }
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        if (Cell(row, columns, static_cast<Field>(field)).size() > kFieldBytes[field]) {
            *reason =
                std::string(kFieldNames[field]) + " is longer than " + std::to_string(kFieldBytes[field]) + " bytes";
            return false;
        }
    }
    const std::string_view id = Cell(row, columns, kId);
    if (id.empty()) {
        *reason = "no 商品id";
        return false;
    }
    const auto parsedId = IsDigits(id) ? ParseScaled(id, 0) : std::nullopt;
    if (!parsedId || *parsedId <= 0) {
        *reason = "商品id \"" + std::string(id) + "\" is not a number";
        return false;
    }
    product->id = *parsedId;
    product->title = Cell(row, columns, kTitle);
    if (product->title.empty()) {
        *reason = "no 商品名称";
        return false;
    }
    const std::string_view price = Cell(row, columns, kPrice);
    if (price.empty()) {
        *reason = "no 商品价格";
        return false;
    }
    const auto cents = ParseYuanCents(price);
    if (!cents || *cents <= 0) {
        *reason = "商品价格 \"" + std::string(price) + "\" is not a price";
        return false;
    }
    product->priceCents = *cents;
    const std::string_view volume = Cell(row, columns, kVolume);
    const auto count = volume.empty() ? std::optional<std::int64_t>(0) : ParseCount(volume);
    if (!count) {
        *reason = "商品月销量 \"" + std::string(volume) + "\" is not a number";
        return false;
    }
    product->volume = *count;
    const std::string_view rate = Cell(row, columns, kRate);
    if (!rate.empty()) {
        const auto hundredths = ParsePercentHundredths(rate);
        if (!hundredths) {
            *reason = "收入比率 \"" + std::string(rate) + "\" is not a percentage";
            return false;
        }
        product->rate = *hundredths;
    } else {
        // Lists without the ratio still give the commission per sale.
        const std::string_view commission = Cell(row, columns, kCommission);
        const auto commissionCents = commission.empty() ? std::optional<std::int64_t>(0) : ParseYuanCents(commission);
        // The rate is worked out in ten-thousandths, so a commission too large to scale is no amount.
        const std::int64_t maxCommission = (std::numeric_limits<std::int64_t>::max() - product->priceCents / 2) / 10000;
        if (!commissionCents || *commissionCents > maxCommission) {
            *reason = "佣金 \"" + std::string(commission) + "\" is not an amount";
            return false;
        }
        product->rate = (*commissionCents * 10000 + product->priceCents / 2) / product->priceCents;
    }
    product->picture = WebAddress(Cell(row, columns, kPicture));
    product->detailUrl = WebAddress(Cell(row, columns, kDetailUrl));
    product->clickUrl = WebAddress(Cell(row, columns, kClickUrl));
    product->category = Cell(row, columns, kCategory);
    if (product->category.empty()) {
        product->category = kFallbackCategory;
    }
    product->nick = Cell(row, columns, kNick);
    product->shop = Cell(row, columns, kShop);
    return true;
}

class CategoryMap final {
public:
    bool Load(sqlite3* db, std::string* error) {
        m_db = db;
        Statement select;
        // Top-level names win over a sub-category of the same name.
        if (!select.Prepare(db, "SELECT name, cid FROM categories ORDER BY parent_cid != 0, sort_order, cid", error)) {
            return false;
        }
        int rc = 0;
        while ((rc = select.Step()) == SQLITE_ROW) {
            m_byName.emplace(select.ColumnText(0), select.ColumnInt(1));
        }
        if (rc != SQLITE_DONE) {
            *error = DescribeError(db, "read categories");
            return false;
        }
        return m_insert.Prepare(db,
                                "INSERT INTO categories(cid, parent_cid, name, is_parent, status, sort_order) "
                                "VALUES((SELECT COALESCE(MAX(cid), 0) + 1 FROM categories), 0, ?, 0, 'normal', "
                                "(SELECT COALESCE(MAX(sort_order), 0) + 1 FROM categories WHERE parent_cid = 0))",
                                error);
    }

    // The category's id, creating a top-level category for a name the catalogue lacks.
    std::optional<std::int64_t> Find(const std::string& name, std::int64_t* created, std::string* error) {
        const auto found = m_byName.find(name);
        if (found != m_byName.end()) {
            return found->second;
        }
        m_insert.Reset();
        m_insert.BindText(1, name);
        if (m_insert.Step() != SQLITE_DONE) {
            *error = DescribeError(m_db, "add category " + name);
            return std::nullopt;
        }
        const std::int64_t cid = sqlite3_last_insert_rowid(m_db);
        m_byName.emplace(name, cid);
        ++*created;
        return cid;
    }

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, std::int64_t> m_byName;
    Statement m_insert;
};

class ItemWriter final {
public:
    bool Prepare(sqlite3* db, std::string* error) {
        m_db = db;
        return m_upsert.Prepare(db, ItemInsert::Existing::Replace, error);
    }

    // A product list has no seller place, credit, guarantee or affiliate sales: the row leaves
    // them unknown.
    bool Write(const Product& product, std::int64_t cid, std::string* error) {
        ItemRow row;
        row.numIid = product.id;
        row.title = product.title;
        row.nick = product.nick;
        row.priceCents = product.priceCents;
        row.picture = product.picture;
        row.detailUrl = product.detailUrl;
        row.cid = cid;
        row.volume = product.volume;
        row.commissionRate = product.rate;
        row.shopTitle = product.shop;
        row.sourceClickUrl = product.clickUrl;
        if (!m_upsert.Write(row)) {
            return Fail("store item " + std::to_string(product.id), error);
        }
        return true;
    }

private:
    bool Fail(const std::string& what, std::string* error) {
        *error = DescribeError(m_db, what);
        return false;
    }

    sqlite3* m_db = nullptr;
    ItemInsert m_upsert;
};

// Takes the rows of one list as they are read: the first is the header, each other one an
// item or a bad row.
class RowImporter final {
public:
    RowImporter(sqlite3* db, const std::string& path, std::ostream& warnings, ImportSummary* summary)
        : m_db(db), m_path(path), m_warnings(warnings), m_summary(summary) {}

    bool Take(const TableRow& row, std::string* error) {
        if (!m_sawHeader) {
            m_sawHeader = true;
            if (!MapColumns(row, &m_columns, error)) {
                *error = m_path + ": " + *error;
                return false;
            }
            return m_categories.Load(m_db, error) && m_writer.Prepare(m_db, error);
        }
        Product product;
        if (!ReadProduct(row, m_columns, &product, &m_reason)) {
            m_warnings << m_path << ':' << row.line << ": skipped: " << m_reason << '\n';
            ++m_summary->skipped;
            return true;
        }
        const auto cid = m_categories.Find(product.category, &m_summary->newCategories, error);
        if (!cid || !m_writer.Write(product, *cid, error)) {
            return false;
        }
        ++m_summary->imported;
        return true;
    }
    bool SawHeader() const { return m_sawHeader; }

private:
    sqlite3* m_db;
    const std::string& m_path;
    std::ostream& m_warnings;
    ImportSummary* m_summary;
    bool m_sawHeader = false;
    Columns m_columns;
    CategoryMap m_categories;
    ItemWriter m_writer;
    std::string m_reason;
};

}  // namespace

std::optional<std::int64_t> ParseYuanCents(std::string_view text) {
    text = TrimView(text);
    text = StripPrefix(text, "¥");
    text = StripPrefix(text, "￥");
    text = TrimView(text);
    return ParseScaled(text, 2);
}

std::optional<std::int64_t> ParsePercentHundredths(std::string_view text) {
    text = TrimView(text);
    if (text.ends_with("%")) {
        text.remove_suffix(1);
    } else if (text.ends_with("％")) {
        text.remove_suffix(std::string_view("％").size());
    }
    const auto value = ParseScaled(TrimView(text), 2);
    if (!value || *value > 1000000) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> ParseCount(std::string_view text) {
    text = TrimView(text);
    // Sales above ten thousand are sometimes written as "1.2万".
    if (text.ends_with("万")) {
        text.remove_suffix(std::string_view("万").size());
        const auto tenThousandths = ParseScaled(TrimView(text), 4);
        if (!tenThousandths) {
            return std::nullopt;
        }
        return *tenThousandths;
    }
    if (text.ends_with("+")) {
        text.remove_suffix(1);
    }
    if (text.find('.') != std::string_view::npos) {
        return std::nullopt;
    }
    return ParseScaled(text, 0);
}

std::string NormaliseHeader(std::string_view header) {
    static constexpr std::pair<std::string_view, char> kFolds[] = {
        {"（", '('}, {"）", ')'}, {"：", ':'}, {"％", '%'}, {"　", ' '}};
    header = StripPrefix(header, "\xEF\xBB\xBF");
    std::string out;
    out.reserve(header.size());
    std::size_t i = 0;
    while (i < header.size()) {
        bool folded = false;
        for (const auto& [wide, narrow] : kFolds) {
            if (header.substr(i).starts_with(wide)) {
                if (narrow != ' ') {
                    out += narrow;
                }
                i += wide.size();
                folded = true;
                break;
            }
        }
        if (folded) {
            continue;
        }
        const auto c = static_cast<unsigned char>(header[i]);
        if (c > 0x20) {
            out += static_cast<char>(std::tolower(c));
        }
        ++i;
    }
    return out;
}

bool ImportProductList(sqlite3* db, const std::string& path, std::ostream& warnings, ImportSummary* summary,
                       std::string* error) {
    *summary = {};
    // The whole list goes in or nothing does, also when the import throws. Rows are stored
    // as they are read, so the list is never held as rows.
    Transaction transaction;
    if (!transaction.Begin(db)) {
        *error = DescribeError(db, "start the import");
        return false;
    }
    ImportSummary counted;
    if (!CreateSchema(db, error)) {
        return false;
    }
    RowImporter importer(db, path, warnings, &counted);
    if (!ReadTable(
            path, [&](TableRow& row) { return importer.Take(row, error); }, error)) {
        return false;
    }
    if (!importer.SawHeader()) {
        *error = path + " holds no rows";
        return false;
    }
    if (!BumpCatalogueVersion(db, error)) {
        return false;
    }
    if (!transaction.Commit()) {
        *error = DescribeError(db, "finish the import");
        return false;
    }
    *summary = counted;
    return true;
}

}  // namespace velmora::server::catalogue
