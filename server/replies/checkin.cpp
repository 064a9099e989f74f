#include "replies/checkin.h"

#include "platform/urltext.h"

namespace velmora::server {

httpd::HttpResponse CheckInReply(const ServiceContext& context, const RequestParams& params) {
    if (!params.RefuseRepeats({"pid"}, nullptr) || !IsPublisherId(params.Value("pid"))) {
        // An empty 400: the client folds any non-2xx status into its failure marker.
        return TextReply(400, "");
    }
    std::string version;
    std::string packageName;
    std::string downloadUrl;
    if (const auto release = context.stats.LatestRelease()) {
        // The client splits the reply at CR and LF and treats a quote as the start of a
        // quoted stretch that swallows line ends, so neither may appear inside a value.
        auto clean = [](std::string text) {
            std::erase_if(text, [](char ch) { return ch == '\r' || ch == '\n' || ch == '\'' || ch == '"'; });
            return text;
        };
        version = clean(release->version);
        packageName = clean(release->packageName);
        downloadUrl = clean(context.options.publicUrl + "releases/" + platform::UrlComponentEncode(release->fileName));
    }
    std::string body = "[velmora-service check-in]\r\n";
    body += "extra_c=\r\n";
    body += "extra_a=\r\n";
    body += "package_name=" + packageName + "\r\n";
    body += "version=" + version + "\r\n";
    body += "download_url=" + downloadUrl + "\r\n";
    body += "extra_b=\r\n";
    return TextReply(200, std::move(body));
}

}  // namespace velmora::server
