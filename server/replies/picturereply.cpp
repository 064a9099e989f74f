#include "replies/picturereply.h"

#include <optional>
#include <string>

#include "pictures/crediticon.h"
#include "pictures/productpicture.h"
#include "replies/servicereply.h"
#include "text/numbertext.h"

namespace velmora::server {

namespace {

// The top-level category above `cid` (itself when it is one); 0 for an unknown category.
// The walk is bounded so that a broken tree with a loop cannot hold a request.
std::int64_t TopCategoryOf(const CatalogueIndex& index, std::int64_t cid) {
    constexpr int kMaxDepth = 64;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const CategoryRecord* category = index.Category(cid);
        if (category == nullptr) return 0;
        if (category->parentCid == 0) return cid;
        cid = category->parentCid;
    }
    return 0;
}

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
    const auto item = context.index.FindItem(numIid);
    if (!item) return TextReply(404, "no such picture\n");
    // The picture shows what the item's top-level category sells.
    const std::int64_t topCid = TopCategoryOf(context.index, context.index.Item(*item).cid);
    return PngReply(ProductPicturePng(topCid, numIid, size));
}

httpd::HttpResponse CreditIconReply(std::string_view fileName) {
    std::optional<std::string> png = CreditIconPng(fileName);
    if (!png) return TextReply(404, "no such icon\n");
    return PngReply(std::move(*png));
}

}  // namespace velmora::server
