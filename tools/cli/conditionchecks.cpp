/*
 * Builds CLI11 validators for the search condition options. Each one pairs a check lambda with a
 * refusal through Refusing, which turns a false answer into a message that quotes the value. The
 * allowed values named in the messages come from the service's own tables. Numbers are checked as
 * plain ASCII digit strings with a length cap.
 */
#include "conditionchecks.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "service/creditlevels.h"
#include "service/searchvalues.h"

namespace velmora::cli {

namespace {

// Longer numbers than these are refused by the service rather than read.
constexpr std::size_t kMaxIdDigits = 18;
constexpr std::size_t kMaxYuanDigits = 12;

// Requires at least one and at most maxDigits ASCII digits. Signs, spaces and points fail, while
// leading zeros pass, as in "007".
bool IsDigits(std::string_view text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Joins with ", ": {"a", "b"} gives "a, b".
template <typename Names>
std::string Listed(const Names& names) {
    std::string list;
    for (const std::string_view name : names) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

// A validator whose check answers whether the value is good; `refusal` follows the value.
template <typename Check>
CLI::Validator Refusing(Check check, std::string refusal) {
    return CLI::Validator(
        [check, refusal = std::move(refusal)](std::string& value) {
            // CLI11 takes an empty answer as acceptance and any other text as the error, as in
            // "\"x\" is no page: ...".
            return check(value) ? std::string() : "\"" + value + "\" " + refusal;
        },
        "");
}

bool IsCategoryId(std::string_view text) { return IsDigits(text, kMaxIdDigits); }

}  // namespace

CLI::Validator PageNumber() {
    static const std::string range = "1 to " + std::to_string(service::kLastPageNo);
    return Refusing(
        [](const std::string& value) {
            // At most nine digits keep stoi within int, since 999999999 is below 2^31; "0" fails
            // the lower bound.
            return IsDigits(value, 9) && std::stoi(value) >= 1 && std::stoi(value) <= service::kLastPageNo;
        },
        "is no page: pages are numbered " + range);
}

CLI::Validator SortKeyName() {
    return Refusing(
        [](const std::string& value) {
            return std::find(service::kSortKeys.begin(), service::kSortKeys.end(), value) != service::kSortKeys.end();
        },
        "is not a sort key; use one of " + Listed(service::kSortKeys));
}

CLI::Validator CreditLevelName() {
    // "1heart to 5heart, 1diamond to 5diamond, ...": the levels go by five of each kind.
    std::string kinds;
    // Takes the first and last name of each run of kCreditLevelsPerKind. With twenty names and
    // five per kind, that is indices 0 and 4, then 5 and 9, and so on, so the name count must be a
    // multiple of the run length.
    for (std::size_t first = 0; first < service::kCreditLevelNames.size(); first += service::kCreditLevelsPerKind) {
        if (!kinds.empty()) kinds += ", ";
        kinds += std::string(service::kCreditLevelNames[first]) + " to " +
                 std::string(service::kCreditLevelNames[first + service::kCreditLevelsPerKind - 1]);
    }
    // A score of 0 is read as an unknown name.
    return Refusing([](const std::string& value) { return service::CreditLevelScore(value) != 0; },
                    "is not a credit level; use one of " + kinds);
}

CLI::Validator Price() {
    return Refusing(
        [](const std::string& value) {
            const std::size_t point = value.find('.');
            if (point == std::string::npos) return IsDigits(value, kMaxYuanDigits);
            const std::string_view decimals = std::string_view(value).substr(point + 1);
            // "12" and "12.50" pass. "12.", ".5" and "12.505" fail, as does "1.2.3", whose
            // decimals "2.3" are not digits.
            return IsDigits(value.substr(0, point), kMaxYuanDigits) && IsDigits(decimals, 2);
        },
        "is not a price: give yuan with at most two decimals, e.g. 12 or 12.50");
}

CLI::Validator CategoryId() {
    return Refusing([](const std::string& value) { return IsCategoryId(value); },
                    "is not a category id: give a whole number from 0");
}

CLI::Validator CategoryIdList() {
    return Refusing(
        [](const std::string& value) {
            std::string_view rest = value;
            while (true) {
                const std::size_t comma = rest.find(',');
                // Every piece between commas must be an id, so "3,17" passes while "", "1,,2" and
                // "1," fail; substr with npos takes the last piece.
                if (!IsCategoryId(rest.substr(0, comma))) return false;
                if (comma == std::string_view::npos) return true;
                rest.remove_prefix(comma + 1);
            }
        },
        "is not a list of category ids: give whole numbers from 0 joined by commas");
}

}  // namespace velmora::cli
