#include "productpicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "pngimage.h"
#include "rasterregions.h"

namespace velmora::server {

namespace {

using raster::AppendArc;
using raster::Circle;
using raster::Colour;
using raster::Point;
using raster::Polygon;
using raster::Region;
using raster::RoundedRect;
using raster::Shape;
using raster::Stroke;

// Which of the picture's three colours a region takes (after the ground's).
enum Paint { kBody, kDark, kAccent };

Shape Parcel() {
    return {RoundedRect(Paint::kBody, 22, 30, 56, 46, 4), RoundedRect(Paint::kDark, 18, 24, 64, 12, 3),
            RoundedRect(Paint::kAccent, 46, 24, 8, 52)};
}

Shape Bag() {
    std::vector<Point> handle{{38, 38}, {38, 30}};
    AppendArc(handle, {50, 30}, 12, 12, 180, 360);
    handle.push_back({62, 38});
    return {Polygon(Paint::kBody, {{24, 36}, {76, 36}, {71, 78}, {29, 78}}), Stroke(Paint::kDark, std::move(handle), 4),
            Circle(Paint::kAccent, {50, 56}, 6)};
}

Shape Bottle() {
    std::vector<Point> body{{40, 28}, {60, 28}, {66, 40}, {66, 78}};
    AppendArc(body, {62, 78}, 4, 4, 0, 90);
    body.push_back({38, 82});
    AppendArc(body, {38, 78}, 4, 4, 90, 180);
    body.push_back({34, 40});
    return {RoundedRect(Paint::kDark, 43, 16, 14, 12, 2), Polygon(Paint::kBody, std::move(body)),
            RoundedRect(Paint::kAccent, 36, 50, 28, 16)};
}

Shape Shirt() {
    std::vector<Point> cloth{{34, 22}, {16, 34}, {24, 46}, {32, 42}, {32, 78},
                             {68, 78}, {68, 42}, {76, 46}, {84, 34}, {66, 22}};
    AppendArc(cloth, {50, 22}, 16, 8, 0, 180);  // the collar dips into the shirt
    return {Polygon(Paint::kBody, std::move(cloth)), RoundedRect(Paint::kAccent, 44, 40, 12, 12, 2)};
}

Shape Phone() {
    return {RoundedRect(Paint::kDark, 32, 16, 36, 68, 6), RoundedRect(Paint::kBody, 36, 24, 28, 50, 2),
            Circle(Paint::kAccent, {50, 79}, 3)};
}

const std::array<Shape, 5>& Shapes() {
    static const std::array<Shape, 5> shapes = {Parcel(), Bag(), Bottle(), Shirt(), Phone()};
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

// The palette of a hue: a pale tint of it for the ground, then the body, dark and accent paints.
std::array<Colour, 4> Palette(unsigned hue) {
    return {Hsl(hue, 0.60, 0.94), Hsl(hue, 0.65, 0.52), Hsl(hue + 20, 0.55, 0.32), Hsl(hue + 180, 0.70, 0.60)};
}

// Items share pictures (five shapes in 360 hues), so each one is drawn and packed once; and
// the shapes' coverage, which only the size changes, is sampled once per shape and size.
// Bounded by the number of shapes, hues and the sizes asked for.
class PictureCache {
public:
    std::string Get(std::size_t shape, unsigned hue, int size) {
        const auto key = std::make_tuple(shape, hue, size);
        std::shared_ptr<const raster::Coverage> coverage;
        {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_pictures.find(key); it != m_pictures.end()) {
                return it->second;
            }
            if (const auto it = m_coverages.find(std::make_pair(shape, size)); it != m_coverages.end()) {
                coverage = it->second;
            }
        }
        if (!coverage) {
            // The shape in a 100 x 100 design box.
            coverage = std::make_shared<const raster::Coverage>(
                raster::Sample(Shapes()[shape], 100.0 / size, raster::Sampling::kSquareGrid, size, size));
        }
        Image image(size, size, 3);
        raster::Paint(*coverage, Palette(hue), image);
        std::string png = EncodePng(image);
        std::lock_guard lock(m_mutex);
        if (m_coverages.size() >= kMaxCoverages) {
            m_coverages.clear();
        }
        m_coverages.emplace(std::make_pair(shape, size), std::move(coverage));
        if (m_pictures.size() >= kMaxPictures) {
            m_pictures.clear();
        }
        return m_pictures.emplace(key, std::move(png)).first->second;
    }

private:
    static constexpr std::size_t kMaxPictures = 4096;
    static constexpr std::size_t kMaxCoverages = 64;
    std::mutex m_mutex;
    std::map<std::tuple<std::size_t, unsigned, int>, std::string> m_pictures;
    std::map<std::pair<std::size_t, int>, std::shared_ptr<const raster::Coverage>> m_coverages;
};

}  // namespace

std::string ProductPicturePng(std::int64_t numIid, int size) {
    static PictureCache cache;
    const std::uint64_t h = Mix(static_cast<std::uint64_t>(numIid));
    return cache.Get((h >> 16) % Shapes().size(), static_cast<unsigned>(h % 360), std::clamp(size, 1, 1024));
}

}  // namespace velmora::server
