#pragma once

#include <string>

#include "service/records.h"

namespace velmora::userdata {

// The service sends `commission` in yuan ("3.2", "3.20") and `commission_rate` in hundredths
// of a percent ("800.00" is 8.00%), as the marketplace's interface does. A field that is
// missing or is no plain non-negative decimal counts as not sent.

// The commission per sale in yuan with two decimals, "3.20"; empty when not sent.
std::string CommissionAmountText(const service::Tbk_Items_Info& item);

// The rate as a percentage with two decimals, "8.00%"; empty when not sent.
std::string CommissionRateText(const service::Tbk_Items_Info& item);

// What the action bar shows: "佣金 ¥3.20 (8.00%)"; "佣金 ¥3.20" or "佣金比例 8.00%" when
// the reply carried only one of them; empty when it carried neither.
std::string CommissionText(const service::Tbk_Items_Info& item);

}  // namespace velmora::userdata
