/*
 * Turns an item's commission fields into display texts, parsing each with ParseScaledDecimal and
 * formatting the hundredths with HundredthsText.
 */
#include "userdata/commission.h"

#include "userdata/decimaltext.h"

namespace velmora::userdata {

using detail::HundredthsText;
using detail::ParseScaledDecimal;

std::string CommissionAmountText(const service::Tbk_Items_Info& item) {
    // Yuan to cents: "3.2" gives 320, shown as "3.20".
    const auto cents = ParseScaledDecimal(item.commission, 2);
    return cents ? HundredthsText(*cents) : std::string();
}

std::string CommissionRateText(const service::Tbk_Items_Info& item) {
    // Hundredths of a percent, rounded to whole ones, are the percentage with two decimals.
    const auto hundredthsOfPercent = ParseScaledDecimal(item.commission_rate, 0);
    // "812.5" rounds to 813, shown as "8.13%".
    return hundredthsOfPercent ? HundredthsText(*hundredthsOfPercent) + "%" : std::string();
}

std::string CommissionText(const service::Tbk_Items_Info& item) {
    const std::string amount = CommissionAmountText(item);
    const std::string rate = CommissionRateText(item);
    // Only the parts that parsed are shown; a field that does not parse drops out instead of
    // showing empty.
    if (!amount.empty() && !rate.empty()) return "佣金 ¥" + amount + " (" + rate + ")";
    if (!amount.empty()) return "佣金 ¥" + amount;
    if (!rate.empty()) return "佣金比例 " + rate;
    return {};
}

}  // namespace velmora::userdata
