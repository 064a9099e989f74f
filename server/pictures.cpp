#include "pictures.h"

#include <array>
#include <cstdio>

namespace velmora::server {

std::optional<std::string> CreditIconSvg(std::string_view name) {
    struct Kind {
        std::string_view prefix;
        const char* shape;  // drawn in a 16 x 16 cell whose left edge is %d
        const char* fill;
    };
    static constexpr std::array<Kind, 4> kKinds = {{
        {"b_red_",
         "<path transform='translate(%d,0)' d='M8 14 L2 8 A3.2 3.2 0 0 1 8 4 A3.2 3.2 0 0 1 14 8 Z' fill='%s'/>",
         "#e4393c"},
        {"s_blue_", "<path transform='translate(%d,0)' d='M8 2 L14 8 L8 14 L2 8 Z' fill='%s'/>", "#2b7de9"},
        {"s_cap_", "<path transform='translate(%d,0)' d='M2 13 L2 5 L5 8 L8 3 L11 8 L14 5 L14 13 Z' fill='%s'/>",
         "#1a5fc2"},
        {"s_crown_", "<path transform='translate(%d,0)' d='M2 13 L2 5 L5 8 L8 3 L11 8 L14 5 L14 13 Z' fill='%s'/>",
         "#e0a000"},
    }};
    for (const Kind& kind : kKinds) {
        if (name.size() != kind.prefix.size() + 1 || name.substr(0, kind.prefix.size()) != kind.prefix) continue;
        const char digit = name.back();
        if (digit < '1' || digit > '5') return std::nullopt;
        const int count = digit - '0';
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
    return std::nullopt;
}

}  // namespace velmora::server
