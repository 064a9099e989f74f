#pragma once

#include <chrono>
#include <cstddef>

#include "httpd/httpresponse.h"

// Replies of peers that misbehave, for the tests of every client: built from the server's
// deferred replies and streamed bodies, so a waiting reply holds no server thread and ends
// early when the server stops.
namespace velmora::httpd::testing {

// `reply` sent only after `delay`, status line included.
HttpResponse DelayedReply(HttpResponse reply, std::chrono::milliseconds delay);

// `reply` whose body stops after `bytes` bytes: silence for `silence`, then the connection
// closes before the announced length arrived.
HttpResponse StalledReply(HttpResponse reply, std::size_t bytes, std::chrono::milliseconds silence);

// `reply` whose body comes in pieces of `pieceBytes` with `pause` between them.
HttpResponse TrickledReply(HttpResponse reply, std::size_t pieceBytes, std::chrono::milliseconds pause);

}  // namespace velmora::httpd::testing
