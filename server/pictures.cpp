#include "pictures.h"

#include <array>
#include <cstdio>

#include "numbertext.h"
#include "productpicture.h"
#include "service/creditlevels.h"
#include "servicereply.h"

namespace velmora::server {

namespace {

// The icon of a score: kind (score - 1) / 5, drawn (score - 1) % 5 + 1 times.
std::string CreditIconOfScore(int score) {
    struct Kind {
        const char* shape;  // drawn in a 16 x 16 cell whose left edge is %d
        const char* fill;
    };
    static constexpr std::array<Kind, service::kCreditLevels / service::kCreditLevelsPerKind> kKinds = {{
        {"<path transform='translate(%d,0)' d='M8 14 L2 8 A3.2 3.2 0 0 1 8 4 A3.2 3.2 0 0 1 14 8 Z' fill='%s'/>",
         "#e4393c"},
        {"<path transform='translate(%d,0)' d='M8 2 L14 8 L8 14 L2 8 Z' fill='%s'/>", "#2b7de9"},
        {"<path transform='translate(%d,0)' d='M2 13 L2 5 L5 8 L8 3 L11 8 L14 5 L14 13 Z' fill='%s'/>", "#1a5fc2"},
        {"<path transform='translate(%d,0)' d='M2 13 L2 5 L5 8 L8 3 L11 8 L14 5 L14 13 Z' fill='%s'/>", "#e0a000"},
    }};
    const Kind& kind = kKinds[static_cast<std::size_t>((score - 1) / service::kCreditLevelsPerKind)];
    const int count = (score - 1) % service::kCreditLevelsPerKind + 1;
    char head[160];
    std::snprintf(head, sizeof head,
                  "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='16' viewBox='0 0 %d 16'>", count * 16,
                  count * 16);
    std::string svg = head;
    for (int i = 0; i < count; ++i) {
        char shape[256];
        std::snprintf(shape, sizeof shape, kind.shape, i * 16, kind.fill);
        svg += shape;
    }
    svg += "</svg>";
    return svg;
}

httpd::HttpResponse SvgReply(std::string svg) {
    httpd::HttpResponse response;
    response.contentType = "image/svg+xml";
    response.body = std::move(svg);
    response.headers.emplace_back("Cache-Control", "max-age=86400");
    return response;
}

}  // namespace

std::optional<std::string> CreditIconSvg(std::string_view name) {
    const int score = service::CreditIconScore(std::string(name) + ".gif");
    if (score == 0) return std::nullopt;
    return CreditIconOfScore(score);
}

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
    httpd::HttpResponse response;
    response.contentType = "image/png";
    response.body = ProductPicturePng(numIid, size);
    response.headers.emplace_back("Cache-Control", "max-age=86400");
    return response;
}

httpd::HttpResponse CreditIconReply(std::string_view fileName) {
    const int score = fileName.ends_with(".gif") ? service::CreditIconScore(fileName) : 0;
    if (score == 0) return TextReply(404, "no such icon\n");
    return SvgReply(CreditIconOfScore(score));
}

}  // namespace velmora::server
