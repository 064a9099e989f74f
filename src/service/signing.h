#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/urltext.h"

namespace velmora::service {

// The request stamp for a moment: the local wall-clock reading of `when`, counted as if it
// were UTC, minus eight hours, with the fraction of a second truncated toward zero.
std::int32_t StampAt(std::chrono::system_clock::time_point when);

// StampAt(now). The stamp is read from the local clock on purpose: the service expects local
// time shifted by eight hours, so it equals Unix time only on a machine set to UTC+8.
std::int32_t RequestStamp();

// Where a client takes its stamp from; tests and `velmora-cli --stamp` put a fixed value here.
using StampSource = std::function<std::int32_t()>;

// The bytes of `text` in reverse order.
std::string ReverseText(std::string_view text);

// Every byte as "%" and two uppercase hexadecimal digits, unreserved characters included.
using platform::PercentEncode;

// Md5Hex(pid + ReverseText(stamp) + Md5Hex(condition) + stamp). No secret takes part.
std::string SignRequest(std::string_view pid, std::string_view stampText, std::string_view conditionText);

}  // namespace velmora::service
