#include "misbehavingreplies.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace velmora::httpd::testing {
namespace {

// Moves the memory body of `reply` into a streamed one whose reader `makeReader` builds,
// fresh for each request served.
template <typename MakeReader>
HttpResponse Streamed(HttpResponse reply, MakeReader makeReader) {
    auto body = std::make_shared<const std::string>(std::move(reply.body));
    reply.body.clear();
    reply.stream.size = body->size();
    reply.stream.open = [body, makeReader] { return makeReader(body); };
    return reply;
}

std::size_t CopyOut(const std::string& body, std::uint64_t offset, char* buffer, std::size_t n) {
    std::memcpy(buffer, body.data() + offset, n);
    return n;
}

}  // namespace

HttpResponse DelayedReply(HttpResponse reply, std::chrono::milliseconds delay) {
    return HttpResponse::Deferred(delay, [reply = std::move(reply)] { return reply; });
}

HttpResponse StalledReply(HttpResponse reply, std::size_t bytes, std::chrono::milliseconds silence) {
    return Streamed(std::move(reply), [bytes, silence](std::shared_ptr<const std::string> body) -> HttpBodyReader {
        return
            [body, bytes, silence, silent = false](std::uint64_t offset, char* buffer, std::size_t capacity) mutable {
                if (offset >= bytes) {
                    if (!silent) {
                        silent = true;
                        return HttpChunk::Pause(silence);
                    }
                    return HttpChunk::Fail();
                }
                if (offset >= body->size()) {
                    return HttpChunk::End();
                }
                const std::size_t n = std::min<std::size_t>({capacity, body->size() - offset, bytes - offset});
                return HttpChunk::Data(CopyOut(*body, offset, buffer, n));
            };
    });
}

HttpResponse TrickledReply(HttpResponse reply, std::size_t pieceBytes, std::chrono::milliseconds pause) {
    return Streamed(std::move(reply), [pieceBytes, pause](std::shared_ptr<const std::string> body) -> HttpBodyReader {
        return [body, pieceBytes, pause, pausedAt = std::uint64_t{0}](std::uint64_t offset, char* buffer,
                                                                      std::size_t capacity) mutable {
            if (offset >= body->size()) {
                return HttpChunk::End();
            }
            if (offset > 0 && pausedAt != offset) {
                pausedAt = offset;
                return HttpChunk::Pause(pause);
            }
            const std::size_t n =
                std::min<std::size_t>({capacity, body->size() - offset, std::max<std::size_t>(1, pieceBytes)});
            return HttpChunk::Data(CopyOut(*body, offset, buffer, n));
        };
    });
}

}  // namespace velmora::httpd::testing
