#include "pictures.h"

#include <optional>
#include <string>

#include "crediticon.h"
#include "numbertext.h"
#include "productpicture.h"
#include "servicereply.h"

namespace velmora::server {

namespace {

httpd::HttpResponse PngReply(std::string png) {
    httpd::HttpResponse response;
    response.contentType = "image/png";
    response.body = std::move(png);
    response.headers.emplace_back("Cache-Control", "max-age=86400");
    return response;
}

}  // namespace

httpd::HttpResponse PictureReply(const ServiceContext& context, std::string_view fileName) {
    int size = 220;
    if (fileName.ends_with("_b.jpg")) {
        fileName.remove_suffix(6);
    } else if (fileName.ends_with("_sum.jpg")) {
        fileName.remove_suffix(8);
        size = 78;
    }
    std::int64_t numIid = 0;
    if (!ParseInt64(fileName, &numIid)) return TextReply(404, "no such picture\n");
    const auto index = context.index.FindItem(numIid);
    if (!index) return TextReply(404, "no such picture\n");
    return PngReply(ProductPicturePng(numIid, size));
}

httpd::HttpResponse CreditIconReply(std::string_view fileName) {
    std::optional<std::string> png = CreditIconPng(fileName);
    if (!png) return TextReply(404, "no such icon\n");
    return PngReply(std::move(*png));
}

}  // namespace velmora::server
