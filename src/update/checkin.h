#pragma once

#include <string>

#include "update/softinfo.h"

namespace velmora::update {

// Reads a check-in reply text (as FetchText gives it) into `info`, which is emptied first:
// false when the text is exactly the failure marker, else true with lines 2 to 7 in `info`.
bool ReadCheckInReply(const std::string& reply, SOFT_INFO& info);

// The start-up check-in with the service. Holds no state: every call makes and drops its
// own HTTP client, so calls share nothing.
class TOK final {
public:
    // Start-up checks in twice at most (the primary address, then the fallback) and asks for
    // the categories before the window first shows, and must show it within 10 s whatever
    // the service does. A connect time-out of 2 s gives 4 s for two addresses that swallow
    // connection attempts, and the overall bound of 3 s each stops a service that accepts but
    // never answers, or answers a byte at a time, leaving time for the category request
    // (bounded the same way); a reply of a few hundred bytes over a working connection takes
    // milliseconds.
    static constexpr int kConnectTimeoutMs = 2000;
    static constexpr int kTotalTimeoutMs = 3000;

    // Empties `info`; true when the service replied, and then `info` holds lines 2 to 7 of
    // the reply. False for an empty publisher id (without a request) and when the exchange
    // failed or the reply is exactly the failure marker.
    bool CheckIn(const std::string& script_url, const std::string& publisher_id, SOFT_INFO& info);

    // GETs "script_url?pid=publisher_id" and answers the reply text, empty when the body is
    // not well-formed UTF-8, or "error" when the exchange failed.
    std::string FetchText(const std::string& script_url, const std::string& publisher_id);
};

}  // namespace velmora::update
