/*
 * Reads version texts into lists of numbers and orders two of them: ParseVersion takes one
 * dot-separated run of digits at a time, and IsNewerVersion compares two lists position by
 * position, padding the shorter with zeros.
 */
#include "update/versiontext.h"

#include <algorithm>

namespace velmora::update {
namespace {

// Nine digits always fit in 32 bits; longer numbers are not versions anyone publishes.
constexpr std::size_t kMaxDigits = 9;

}  // namespace

std::optional<std::vector<std::uint32_t>> ParseVersion(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    std::vector<std::uint32_t> numbers;
    while (true) {
        std::size_t digits = 0;
        std::uint32_t number = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // Reached only when a tenth digit follows nine, so 999999999 is the largest number
            // kept and never overflows 32 bits.
            if (digits == kMaxDigits) return std::nullopt;
            number = number * 10 + static_cast<std::uint32_t>(text[digits] - '0');
            ++digits;
        }
        // Refuses an empty text, a lone "v", a leading or doubled dot, and a trailing dot, whose
        // next pass finds no digits.
        if (digits == 0) return std::nullopt;
        numbers.push_back(number);
        text.remove_prefix(digits);
        if (text.empty()) return numbers;
        if (text.front() != '.') return std::nullopt;
        text.remove_prefix(1);
    }
}

bool IsNewerVersion(std::string_view candidate, std::string_view running) {
    const auto later = ParseVersion(candidate);
    const auto now = ParseVersion(running);
    if (!later || !now) return false;
    const std::size_t parts = std::max(later->size(), now->size());
    for (std::size_t i = 0; i < parts; ++i) {
        const std::uint32_t a = i < later->size() ? (*later)[i] : 0;
        const std::uint32_t b = i < now->size() ? (*now)[i] : 0;
        // "1.10" against "1.9": the first numbers match, then 10 > 9 gives true; equal lists end
        // in false.
        if (a != b) return a > b;
    }
    return false;
}

}  // namespace velmora::update
