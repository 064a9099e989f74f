#pragma once

#include <string>
#include <string_view>

#include "service/servicefailure.h"

namespace velmora::shell {

// What the window tells the user when an item search ends without rows to store.
enum class FailureNotice {
    None,         // the user called the search off: nothing to say
    NoResults,    // the service answered, but with nothing usable: the no-results box
    Unreachable,  // the request never got an answer: the service box, naming the address
};

// Sorts a search failure. Only a request that never got an answer (no connection, a stall,
// an HTTP error, a reply too large or unreadable) is the service's fault; a reply that
// answered without the items, and conditions the client refused to send, stay "no data".
FailureNotice NoticeFor(const service::ServiceFailure& failure);

inline constexpr std::string_view kUnreachableTitle = "无法连接商品服务";

// The service box's text: what went wrong in the user's words, the address that was asked,
// and what to try. `readTimeoutSeconds` is how long a silent service is waited for.
std::string UnreachableText(const service::ServiceFailure& failure, std::string_view address, int readTimeoutSeconds);

}  // namespace velmora::shell
