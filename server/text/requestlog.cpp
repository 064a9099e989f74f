/*
 * Escapes peer-supplied text for logs and builds one bounded request log line.
 */
#include "text/requestlog.h"

#include <cstdio>

#include "platform/hextext.h"

namespace velmora::server {

std::string LogSafe(std::string_view text, std::size_t maxBytes) {
    const bool cut = text.size() > maxBytes;
    // The cut is made before escaping, so each kept byte can grow to four output bytes.
    if (cut) text = text.substr(0, maxBytes);
    std::string out;
    out.reserve(text.size() + 3);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += ch;
        } else {
            out += "\\x";
            platform::AppendUpperHexByte(out, byte);
        }
    }
    if (cut) out += "...";
    return out;
}

std::string RequestLogLine(std::string_view method, std::string_view path, int status, std::int64_t elapsedMicros) {
    char timing[48];
    // Example: status 200 and 1500 microseconds give " 200 1.5ms\n".
    std::snprintf(timing, sizeof timing, " %d %.1fms\n", status, static_cast<double>(elapsedMicros) / 1000.0);
    // A request refused before its line was read has neither: a dash keeps the columns.
    const auto column = [](std::string_view text, std::size_t maxBytes) {
        return text.empty() ? std::string("-") : LogSafe(text, maxBytes);
    };
    return column(method, kLogMethodBytes) + " " + column(path, kLogTargetBytes) + timing;
}

}  // namespace velmora::server
