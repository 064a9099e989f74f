#include "pictures.h"

#include <array>
#include <cstdio>
#include <utility>

#include "numbertext.h"
#include "platform/htmltext.h"
#include "service/creditlevels.h"
#include "servicereply.h"

namespace velmora::server {

namespace {

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

std::string Hsl(unsigned hue, unsigned saturation, unsigned lightness) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "hsl(%u,%u%%,%u%%)", hue % 360, saturation, lightness);
    return buf;
}

// The first `count` characters of the title, whole code points only.
std::string TitleStart(std::string_view title, std::size_t count) {
    std::size_t pos = 0;
    std::size_t chars = 0;
    while (pos < title.size() && chars < count) {
        const auto b = static_cast<unsigned char>(title[pos]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        if (pos + len > title.size()) break;
        pos += len;
        ++chars;
    }
    return std::string(title.substr(0, pos));
}

// Product shapes drawn in a 100 x 100 box.
constexpr std::array<const char*, 5> kShapes = {
    // a parcel with a ribbon
    "<rect x='22' y='30' width='56' height='46' rx='4' fill='{1}'/>"
    "<rect x='18' y='24' width='64' height='12' rx='3' fill='{2}'/>"
    "<rect x='46' y='24' width='8' height='52' fill='{3}'/>",
    // a shopping bag
    "<path d='M24 36 h52 l-5 42 h-42 z' fill='{1}'/>"
    "<path d='M38 38 v-8 a12 12 0 0 1 24 0 v8' fill='none' stroke='{2}' stroke-width='4'/>"
    "<circle cx='50' cy='56' r='6' fill='{3}'/>",
    // a bottle
    "<rect x='43' y='16' width='14' height='12' rx='2' fill='{2}'/>"
    "<path d='M40 28 h20 l6 12 v38 a4 4 0 0 1 -4 4 h-24 a4 4 0 0 1 -4 -4 v-38 z' fill='{1}'/>"
    "<rect x='36' y='50' width='28' height='16' fill='{3}'/>",
    // a shirt
    "<path d='M34 22 l-18 12 l8 12 l8 -4 v36 h36 v-36 l8 4 l8 -12 l-18 -12 a16 8 0 0 1 -32 0 z' fill='{1}'/>"
    "<rect x='44' y='40' width='12' height='12' rx='2' fill='{3}'/>",
    // a phone
    "<rect x='32' y='16' width='36' height='68' rx='6' fill='{2}'/>"
    "<rect x='36' y='24' width='28' height='50' rx='2' fill='{1}'/>"
    "<circle cx='50' cy='79' r='3' fill='{3}'/>",
};

}  // namespace

std::string ProductPictureSvg(std::int64_t numIid, std::string_view title, int size) {
    const std::uint64_t h = Mix(static_cast<std::uint64_t>(numIid));
    const auto hue = static_cast<unsigned>(h % 360);
    const std::string ground = Hsl(hue, 60, 94);
    const std::string body = Hsl(hue, 65, 52);
    const std::string dark = Hsl(hue + 20, 55, 32);
    const std::string accent = Hsl(hue + 180, 70, 60);
    std::string shape = kShapes[(h >> 16) % kShapes.size()];
    for (const auto& [mark, colour] : {std::pair<std::string_view, const std::string&>{"{1}", body},
                                       std::pair<std::string_view, const std::string&>{"{2}", dark},
                                       std::pair<std::string_view, const std::string&>{"{3}", accent}}) {
        for (std::size_t at = shape.find(mark); at != std::string::npos; at = shape.find(mark, at + colour.size())) {
            shape.replace(at, mark.size(), colour);
        }
    }
    std::string svg;
    svg.reserve(1600);
    char head[256];
    std::snprintf(head, sizeof head,
                  "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' viewBox='0 0 100 100'>", size, size);
    svg += head;
    svg += "<rect width='100' height='100' fill='" + ground + "'/>";
    svg += shape;
    svg += "<text x='50' y='95' font-size='9' text-anchor='middle' fill='" + dark +
           "' font-family='Noto Sans CJK SC, sans-serif'>";
    platform::AppendXmlEscaped(svg, TitleStart(title, 8));
    svg += "</text></svg>";
    return svg;
}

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
    return SvgReply(ProductPictureSvg(numIid, context.index.Item(*index).title, size));
}

httpd::HttpResponse CreditIconReply(std::string_view fileName) {
    const int score = fileName.ends_with(".gif") ? service::CreditIconScore(fileName) : 0;
    if (score == 0) return TextReply(404, "no such icon\n");
    return SvgReply(CreditIconOfScore(score));
}

}  // namespace velmora::server
