#include "replies/releasefiles.h"

#include <filesystem>

#include "platform/urltext.h"
#include "replies/servicereply.h"

namespace velmora::server {

namespace {

// A bare file name only: no folder part in either separator, no dot names, no control
// characters, so the request cannot leave the releases folder.
bool IsBareName(const std::string& text) {
    if (text.empty() || text == "." || text == ".." || text.size() > 255) return false;
    for (const char ch : text) {
        if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) return false;
    }
    return true;
}

}  // namespace

httpd::HttpResponse ReleaseFileReply(const ServiceContext& context, std::string_view encodedName) {
    const auto name = platform::PercentDecode(encodedName);
    if (!name || !IsBareName(*name) || context.options.releasesDir.empty()) return TextReply(404, "no such file\n");
    // Streamed from disk: a package is never read into memory, whatever its size. A link or
    // anything but a regular file is refused.
    auto reply = httpd::HttpResponse::FromFile(
        context.options.releasesDir / *name, name->ends_with(".zip") ? "application/zip" : "application/octet-stream");
    if (!reply) return TextReply(404, "no such file\n");
    return *std::move(reply);
}

}  // namespace velmora::server
