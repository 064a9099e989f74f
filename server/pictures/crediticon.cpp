#include "pictures/crediticon.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "pictures/pngimage.h"
#include "pictures/rasterregions.h"
#include "service/creditlevels.h"

namespace velmora::server {

namespace {

using raster::Colour;
using raster::Point;
using raster::Region;

constexpr int kCell = 16;

// A half circle on the chord from `from` to `to`, bulging to the left of the way from one
// to the other (upwards when going right on screen), without its first point.
void AppendHalfCircle(std::vector<Point>& out, Point from, Point to) {
    const Point centre{(from.x + to.x) / 2, (from.y + to.y) / 2};
    const double radius = std::hypot(to.x - from.x, to.y - from.y) / 2;
    const double start = std::atan2(from.y - centre.y, from.x - centre.x) * 180 / std::numbers::pi;
    raster::AppendArc(out, centre, radius, radius, start, start + 180);
}

// The shapes of the four kinds in the cell whose left edge is at x = `left`, all with a
// point or a flat side 2 units in from the cell's edges.
Region Heart(double left) {
    std::vector<Point> outline{{left + 8, 14}, {left + 2, 8}};
    AppendHalfCircle(outline, {left + 2, 8}, {left + 8, 4});
    AppendHalfCircle(outline, {left + 8, 4}, {left + 14, 8});
    return raster::Polygon(0, std::move(outline));
}

Region Diamond(double left) {
    return raster::Polygon(0, {{left + 8, 2}, {left + 14, 8}, {left + 8, 14}, {left + 2, 8}});
}

Region Crown(double left) {
    return raster::Polygon(
        0,
        {{left + 2, 13}, {left + 2, 5}, {left + 5, 8}, {left + 8, 3}, {left + 11, 8}, {left + 14, 5}, {left + 14, 13}});
}

struct Kind {
    Region (*shape)(double left);
    Colour colour;
};

// In the order of the scores: hearts 1..5, diamonds 6..10, blue crowns 11..15, golden 16..20.
constexpr std::array<Kind, service::kCreditLevels / service::kCreditLevelsPerKind> kKinds = {{
    {Heart, {0xe4, 0x39, 0x3c}},
    {Diamond, {0x2b, 0x7d, 0xe9}},
    {Crown, {0x1a, 0x5f, 0xc2}},
    {Crown, {0xe0, 0xa0, 0x00}},
}};

// The icon of a score: kind (score - 1) / 5, drawn (score - 1) % 5 + 1 times.
std::string DrawIcon(int score) {
    const Kind& kind = kKinds[static_cast<std::size_t>((score - 1) / service::kCreditLevelsPerKind)];
    const int count = (score - 1) % service::kCreditLevelsPerKind + 1;
    raster::Shape shape;
    for (int i = 0; i < count; ++i) {
        shape.push_back(kind.shape(i * kCell));
    }
    const std::array<Colour, 2> palette = {Colour{0, 0, 0, 0}, kind.colour};
    Image image(count * kCell, kCell, 4);
    // The shapes sit on whole pixels, so their diagonal edges run through pixel corners.
    raster::Draw(shape, palette, 1.0, raster::Sampling::kStaggered, image);
    return EncodePng(image);
}

}  // namespace

std::optional<std::string> CreditIconPng(std::string_view fileName) {
    const int score = service::CreditIconScore(fileName);
    if (score == 0) return std::nullopt;
    // There are only twenty, each asked for on every result page, so all are drawn once.
    static const std::array<std::string, service::kCreditLevels> icons = [] {
        std::array<std::string, service::kCreditLevels> drawn;
        for (int level = 1; level <= service::kCreditLevels; ++level) {
            drawn[static_cast<std::size_t>(level - 1)] = DrawIcon(level);
        }
        return drawn;
    }();
    return icons[static_cast<std::size_t>(score - 1)];
}

}  // namespace velmora::server
