#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora::server {

struct ServiceOptions {
    // Root of the addresses the service gives out (pictures, clicks, downloads); ends in '/'.
    std::string publicUrl = "http://127.0.0.1:8686/";
    // Folder whose files are offered under /releases/<name>.
    std::filesystem::path releasesDir;
    // Largest accepted stamp distance from the service clock, in seconds; 0 turns the check
    // off. Off by default: the client's stamp is its local clock minus eight hours, so it is
    // off by its time zone's distance from UTC+8.
    std::int64_t stampWindowSeconds = 0;
    // Longer queries are refused before any parsing.
    std::size_t maxQueryBytes = 8192;
    // The request header that a balancer in front sets to each request's own id, replacing
    // any the client sent; a click is recorded under that id, so that a copy the balancer
    // sends again to another instance is counted once. Empty (the default): no header is
    // trusted, since a client that reached the service directly could name any id and have
    // its clicks, or another's, dropped.
    std::string requestIdHeader;
    // Unix seconds; tests set it.
    std::function<std::int64_t()> clock;
    // Recent item search replies kept for reuse; 0 entries turns the cache off.
    std::size_t replyCacheEntries = 4096;
    std::size_t replyCacheBytes = std::size_t{128} << 20;
    // Each item's prepared reply text (about 700 bytes) is kept after its first reply until
    // the kept pieces reach this many bytes; later items are prepared per reply.
    std::size_t itemPieceBytes = std::size_t{64} << 20;
};

}  // namespace velmora::server
