#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::server {

// Tells the service manager that started this process how it is doing, the way systemd's
// sd_notify does: one datagram of "NAME=value" lines ("READY=1", "STOPPING=1", "STATUS=...")
// to the unix socket that $NOTIFY_SOCKET names, a path or, with a leading '@', a name in the
// abstract namespace. With Type=notify, systemd counts the service as started only once
// READY=1 arrives, so units ordered after it find it answering.
//
// nullopt when the notice was sent, and when `socketAddress` is null: a process not started
// that way has nobody to tell. Otherwise why it could not be sent.
std::optional<std::string> NotifyServiceManager(const char* socketAddress, std::string_view notice);

// The same to the socket in this process's $NOTIFY_SOCKET.
std::optional<std::string> NotifyServiceManager(std::string_view notice);

}  // namespace velmora::server
