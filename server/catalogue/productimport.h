#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

struct sqlite3;

namespace velmora::server::catalogue {

struct ImportSummary {
    std::int64_t imported = 0;
    std::int64_t skipped = 0;
    std::int64_t newCategories = 0;
};

// Imports a product list (.xls, or CSV in UTF-8 or GBK) into the catalogue in one
// transaction. Rows that cannot be used are named by line on `warnings` and skipped; any
// other failure leaves the database as it was.
bool ImportProductList(sqlite3* db, const std::string& path, std::ostream& warnings, ImportSummary* summary,
                       std::string* error);

// Value parsers of the list's columns, exposed for tests.
// "5580.00", "5,580", "¥19.9" -> cents; nullopt for anything else or a negative amount.
std::optional<std::int64_t> ParseYuanCents(std::string_view text);
// "5.60", "5.6%" -> 560 (hundredths of a percent).
std::optional<std::int64_t> ParsePercentHundredths(std::string_view text);
// "1234", "1.2万" -> whole count.
std::optional<std::int64_t> ParseCount(std::string_view text);
// Header text in a comparable form: full-width brackets, colon and percent sign folded to
// ASCII, spaces dropped, ASCII letters lower-cased.
std::string NormaliseHeader(std::string_view header);

}  // namespace velmora::server::catalogue
