#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::server {

// Text safe to write to a log or a terminal: every byte outside printable ASCII, and the
// backslash that introduces the escapes, becomes \xNN, so a request cannot move the cursor,
// recolour the screen or start a forged line. Input past `maxBytes` is left out and the cut
// is marked with "...".
std::string LogSafe(std::string_view text, std::size_t maxBytes);

// One line of the request log, newline included; the method and the path come from the peer.
inline constexpr std::size_t kLogTargetBytes = 512;
inline constexpr std::size_t kLogMethodBytes = 32;
std::string RequestLogLine(std::string_view method, std::string_view path, int status, std::int64_t elapsedMicros);

}  // namespace velmora::server
