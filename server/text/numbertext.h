#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::server {

// 558000 -> "5580.00"; negative values keep their sign.
std::string FormatCents(std::int64_t cents);
void AppendCents(std::string& out, std::int64_t cents);

// Strict decimal parsers for request values: digits only (an optional leading '-' where
// noted), no spaces, bounded length, so an absurd number is refused rather than wrapped.
bool ParseInt64(std::string_view text, std::int64_t* value);
// "12", "12.5", "12.34" (yuan) -> cents; more than two decimals or more than 12 digits are refused.
bool ParseYuanToCents(std::string_view text, std::int64_t* cents);

}  // namespace velmora::server
