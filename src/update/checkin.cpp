#include "update/checkin.h"

#include <cstddef>

#include "platform/httpclient.h"
#include "platform/textcodec.h"
#include "update/replylines.h"

namespace velmora::update {
namespace {

constexpr const char* kFailureMarker = "error";

// Where each of reply lines 2 to 7 goes.
constexpr std::string SOFT_INFO::*kLineFields[] = {&SOFT_INFO::extra_c,      &SOFT_INFO::extra_a,
                                                   &SOFT_INFO::package_name, &SOFT_INFO::version,
                                                   &SOFT_INFO::download_url, &SOFT_INFO::extra_b};

}  // namespace

bool TOK::CheckIn(const std::string& script_url, const std::string& publisher_id, SOFT_INFO& info) {
    info = SOFT_INFO{};
    if (publisher_id.empty()) return false;
    return ReadCheckInReply(FetchText(script_url, publisher_id), info);
}

bool ReadCheckInReply(const std::string& reply, SOFT_INFO& info) {
    info = SOFT_INFO{};
    // A reply that is the marker itself cannot be told from a failed exchange.
    if (reply == kFailureMarker) return false;
    const std::vector<std::string> lines = SplitReplyLines(reply);
    for (std::size_t n = 1; n < lines.size() && n <= std::size(kLineFields); ++n) {
        const std::string& line = lines[n];
        const std::size_t equals = line.find('=');
        // Nothing is trimmed: spaces around the "=" belong to the value, and the key is
        // never looked at.
        info.*kLineFields[n - 1] = equals == std::string::npos ? line : line.substr(equals + 1);
    }
    return true;
}

std::string TOK::FetchText(const std::string& script_url, const std::string& publisher_id) {
    try {
        platform::HttpClient http;
        http.SetConnectTimeoutMs(kConnectTimeoutMs);
        http.SetTotalTimeoutMs(kTotalTimeoutMs);
        // Both parts go out as given, the publisher id without percent-encoding.
        platform::HttpResult result = http.Get(script_url + "?pid=" + publisher_id);
        if (!result.ok()) return kFailureMarker;
        return platform::IsValidUtf8(result.body) ? std::move(result.body) : std::string();
    } catch (...) {
        return kFailureMarker;
    }
}

}  // namespace velmora::update
