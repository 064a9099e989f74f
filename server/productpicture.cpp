#include "productpicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <vector>

#include "pngimage.h"

namespace velmora::server {

namespace {

struct Point {
    double x, y;
};

struct Colour {
    double r, g, b;
};

// Which of the picture's three colours a region takes.
enum class Paint { kBody, kDark, kAccent };

// One filled region of a shape, in a 100 x 100 design box: a polygon, a circle, or a line of
// some width along a polyline.
struct Region {
    enum class Kind { kPolygon, kCircle, kStroke };
    Kind kind;
    Paint paint;
    std::vector<Point> points;  // polygon corners or polyline
    Point centre{};
    double radius = 0;  // circle radius, or half the line's width
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    bool Contains(Point p) const;
};

bool PolygonContains(const std::vector<Point>& corners, Point p) {
    bool inside = false;
    for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        const Point& a = corners[i];
        const Point& b = corners[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

double SquaredDistanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    const double t = length == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x;
    const double ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

bool Region::Contains(Point p) const {
    if (p.x < minX || p.x > maxX || p.y < minY || p.y > maxY) {
        return false;
    }
    switch (kind) {
        case Kind::kPolygon:
            return PolygonContains(points, p);
        case Kind::kCircle:
            return (p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) <= radius * radius;
        case Kind::kStroke:
            for (std::size_t i = 1; i < points.size(); ++i) {
                if (SquaredDistanceToSegment(p, points[i - 1], points[i]) <= radius * radius) {
                    return true;
                }
            }
            return false;
    }
    return false;
}

// Points along an elliptical arc, angles in degrees with y pointing down (as on screen),
// without its first point.
void AppendArc(std::vector<Point>& out, Point centre, double rx, double ry, double fromDegrees, double toDegrees) {
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; ++i) {
        const double a = (fromDegrees + (toDegrees - fromDegrees) * i / kSteps) * std::numbers::pi / 180;
        out.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
    }
}

Region Finish(Region region) {
    if (region.kind == Region::Kind::kCircle) {
        region.minX = region.centre.x - region.radius;
        region.maxX = region.centre.x + region.radius;
        region.minY = region.centre.y - region.radius;
        region.maxY = region.centre.y + region.radius;
        return region;
    }
    const double margin = region.kind == Region::Kind::kStroke ? region.radius : 0;
    region.minX = region.minY = 1e9;
    region.maxX = region.maxY = -1e9;
    for (const Point& p : region.points) {
        region.minX = std::min(region.minX, p.x - margin);
        region.maxX = std::max(region.maxX, p.x + margin);
        region.minY = std::min(region.minY, p.y - margin);
        region.maxY = std::max(region.maxY, p.y + margin);
    }
    return region;
}

Region Polygon(Paint paint, std::vector<Point> corners) {
    return Finish({Region::Kind::kPolygon, paint, std::move(corners)});
}

Region RoundedRect(Paint paint, double x, double y, double w, double h, double r = 0) {
    if (r <= 0) {
        return Polygon(paint, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    }
    std::vector<Point> corners{{x + r, y}};
    AppendArc(corners, {x + w - r, y + r}, r, r, 270, 360);
    AppendArc(corners, {x + w - r, y + h - r}, r, r, 0, 90);
    AppendArc(corners, {x + r, y + h - r}, r, r, 90, 180);
    AppendArc(corners, {x + r, y + r}, r, r, 180, 270);
    return Polygon(paint, std::move(corners));
}

Region Circle(Paint paint, Point centre, double radius) {
    Region region{Region::Kind::kCircle, paint, {}, centre, radius};
    return Finish(std::move(region));
}

std::vector<Region> Parcel() {
    return {RoundedRect(Paint::kBody, 22, 30, 56, 46, 4), RoundedRect(Paint::kDark, 18, 24, 64, 12, 3),
            RoundedRect(Paint::kAccent, 46, 24, 8, 52)};
}

std::vector<Region> Bag() {
    std::vector<Point> handle{{38, 38}, {38, 30}};
    AppendArc(handle, {50, 30}, 12, 12, 180, 360);
    handle.push_back({62, 38});
    Region strap{Region::Kind::kStroke, Paint::kDark, std::move(handle), {}, 2};
    return {Polygon(Paint::kBody, {{24, 36}, {76, 36}, {71, 78}, {29, 78}}), Finish(std::move(strap)),
            Circle(Paint::kAccent, {50, 56}, 6)};
}

std::vector<Region> Bottle() {
    std::vector<Point> body{{40, 28}, {60, 28}, {66, 40}, {66, 78}};
    AppendArc(body, {62, 78}, 4, 4, 0, 90);
    body.push_back({38, 82});
    AppendArc(body, {38, 78}, 4, 4, 90, 180);
    body.push_back({34, 40});
    return {RoundedRect(Paint::kDark, 43, 16, 14, 12, 2), Polygon(Paint::kBody, std::move(body)),
            RoundedRect(Paint::kAccent, 36, 50, 28, 16)};
}

std::vector<Region> Shirt() {
    std::vector<Point> cloth{{34, 22}, {16, 34}, {24, 46}, {32, 42}, {32, 78},
                             {68, 78}, {68, 42}, {76, 46}, {84, 34}, {66, 22}};
    AppendArc(cloth, {50, 22}, 16, 8, 0, 180);  // the collar dips into the shirt
    return {Polygon(Paint::kBody, std::move(cloth)), RoundedRect(Paint::kAccent, 44, 40, 12, 12, 2)};
}

std::vector<Region> Phone() {
    return {RoundedRect(Paint::kDark, 32, 16, 36, 68, 6), RoundedRect(Paint::kBody, 36, 24, 28, 50, 2),
            Circle(Paint::kAccent, {50, 79}, 3)};
}

const std::array<std::vector<Region>, 5>& Shapes() {
    static const std::array<std::vector<Region>, 5> shapes = {Parcel(), Bag(), Bottle(), Shirt(), Phone()};
    return shapes;
}

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

Colour Hsl(unsigned hue, double saturation, double lightness) {
    const double h = (hue % 360) / 60.0;
    const double c = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
    const double m = lightness - c / 2;
    const std::array<Colour, 6> sectors = {Colour{c, x, 0}, Colour{x, c, 0}, Colour{0, c, x},
                                           Colour{0, x, c}, Colour{x, 0, c}, Colour{c, 0, x}};
    const Colour& s = sectors[static_cast<std::size_t>(h) % 6];
    return {(s.r + m) * 255, (s.g + m) * 255, (s.b + m) * 255};
}

// Which colour a point takes: 0 for the ground, 1 + the paint of the topmost region under it.
int PaintAt(const std::vector<Region>& shape, Point p) {
    for (auto it = shape.rbegin(); it != shape.rend(); ++it) {
        if (it->Contains(p)) {
            return 1 + static_cast<int>(it->paint);
        }
    }
    return 0;
}

// A pixel whose four corners take one colour is filled with it; only the pixels on an edge
// are averaged over a grid of samples, so the edges come out smooth at a fraction of the cost
// of sampling every pixel. (No region is thin enough to slip between two corners unseen.)
RgbImage Draw(const std::vector<Region>& shape, unsigned hue, int size) {
    const std::array<Colour, 4> colours = {Hsl(hue, 0.60, 0.94), Hsl(hue, 0.65, 0.52), Hsl(hue + 20, 0.55, 0.32),
                                           Hsl(hue + 180, 0.70, 0.60)};
    constexpr int kGrid = 4;
    const double unit = 100.0 / size;
    const auto lattice = static_cast<std::size_t>(size) + 1;
    std::vector<int> corners(lattice * lattice);
    for (std::size_t y = 0; y < lattice; ++y) {
        for (std::size_t x = 0; x < lattice; ++x) {
            corners[y * lattice + x] = PaintAt(shape, {static_cast<double>(x) * unit, static_cast<double>(y) * unit});
        }
    }
    RgbImage image(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * lattice + static_cast<std::size_t>(x);
            const int paint = corners[at];
            Colour colour = colours[static_cast<std::size_t>(paint)];
            if (corners[at + 1] != paint || corners[at + lattice] != paint || corners[at + lattice + 1] != paint) {
                colour = {0, 0, 0};
                for (int sy = 0; sy < kGrid; ++sy) {
                    for (int sx = 0; sx < kGrid; ++sx) {
                        const Point p{(x + (sx + 0.5) / kGrid) * unit, (y + (sy + 0.5) / kGrid) * unit};
                        const Colour& c = colours[static_cast<std::size_t>(PaintAt(shape, p))];
                        colour.r += c.r / (kGrid * kGrid);
                        colour.g += c.g / (kGrid * kGrid);
                        colour.b += c.b / (kGrid * kGrid);
                    }
                }
            }
            std::uint8_t* pixel = image.Pixel(x, y);
            pixel[0] = static_cast<std::uint8_t>(std::lround(colour.r));
            pixel[1] = static_cast<std::uint8_t>(std::lround(colour.g));
            pixel[2] = static_cast<std::uint8_t>(std::lround(colour.b));
        }
    }
    return image;
}

// Items share pictures (five shapes in 360 hues), so each one is drawn and packed once.
// Bounded by the number of shapes, hues and the sizes asked for.
class PictureCache {
public:
    std::string Get(std::size_t shape, unsigned hue, int size) {
        const auto key = std::make_tuple(shape, hue, size);
        {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_pictures.find(key); it != m_pictures.end()) {
                return it->second;
            }
        }
        std::string png = EncodePng(Draw(Shapes()[shape], hue, size));
        std::lock_guard lock(m_mutex);
        if (m_pictures.size() >= kMaxPictures) {
            m_pictures.clear();
        }
        return m_pictures.emplace(key, std::move(png)).first->second;
    }

private:
    static constexpr std::size_t kMaxPictures = 4096;
    std::mutex m_mutex;
    std::map<std::tuple<std::size_t, unsigned, int>, std::string> m_pictures;
};

}  // namespace

std::string ProductPicturePng(std::int64_t numIid, int size) {
    static PictureCache cache;
    const std::uint64_t h = Mix(static_cast<std::uint64_t>(numIid));
    return cache.Get((h >> 16) % Shapes().size(), static_cast<unsigned>(h % 360), std::clamp(size, 1, 1024));
}

}  // namespace velmora::server
