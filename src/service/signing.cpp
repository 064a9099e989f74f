#include "service/signing.h"

#include <ctime>

#include "service/md5.h"

namespace velmora::service {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (negative before it).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

constexpr std::int64_t kServiceZoneOffsetSeconds = 28800;

}  // namespace

std::int32_t StampAt(std::chrono::system_clock::time_point when) {
    using std::chrono::duration_cast;
    using std::chrono::floor;
    using std::chrono::seconds;

    const auto whole = floor<seconds>(when);
    const bool hasFraction = when != whole;
    const auto unixSeconds = static_cast<std::time_t>(whole.time_since_epoch().count());

    std::tm local{};
    if (localtime_r(&unixSeconds, &local) == nullptr) {
        // Only out-of-range times fail here; fall back to the UTC reading.
        gmtime_r(&unixSeconds, &local);
    }
    const std::int64_t localSeconds =
        DaysFromCivil(static_cast<std::int64_t>(local.tm_year) + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400 +
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;

    // The reading is localSeconds plus a fraction in [0, 1). Truncating toward zero drops the
    // fraction for non-negative results, but for a negative whole part a fraction moves the
    // result one second toward zero: 07:59:59.5 on 1970-01-01 gives 0, not -1.
    std::int64_t stamp = localSeconds - kServiceZoneOffsetSeconds;
    if (stamp < 0 && hasFraction) {
        stamp += 1;
    }
    // The protocol's stamp is a signed 32-bit count; it wraps as the original did.
    return static_cast<std::int32_t>(stamp);
}

std::int32_t RequestStamp() { return StampAt(std::chrono::system_clock::now()); }

std::string ReverseText(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

std::string SignRequest(std::string_view pid, std::string_view stampText, std::string_view conditionText) {
    std::string signing;
    signing.reserve(pid.size() + 2 * stampText.size() + 32);
    signing.append(pid);
    signing.append(ReverseText(stampText));
    signing.append(Md5Hex(conditionText));
    signing.append(stampText);
    return Md5Hex(signing);
}

}  // namespace velmora::service
