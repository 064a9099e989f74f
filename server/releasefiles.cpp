#include "releasefiles.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/urltext.h"
#include "servicereply.h"

namespace velmora::server {

namespace {

constexpr std::size_t kMaxReleaseBytes = std::size_t{512} << 20;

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
    const std::filesystem::path path = context.options.releasesDir / *name;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return TextReply(404, "no such file\n");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxReleaseBytes) return TextReply(404, "no such file\n");
    std::ifstream in(path, std::ios::binary);
    if (!in) return TextReply(404, "no such file\n");
    std::string body(static_cast<std::size_t>(size), '\0');
    if (!in.read(body.data(), static_cast<std::streamsize>(size))) return TextReply(503, "cannot read the file\n");
    httpd::HttpResponse response;
    response.contentType = name->ends_with(".zip") ? "application/zip" : "application/octet-stream";
    response.body = std::move(body);
    return response;
}

}  // namespace velmora::server
