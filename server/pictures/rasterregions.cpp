#include "pictures/rasterregions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::server::raster {

namespace {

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

// Sets the bounding box Contains checks first, which rules out most points cheaply.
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

}  // namespace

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

void AppendArc(std::vector<Point>& out, Point centre, double rx, double ry, double fromDegrees, double toDegrees) {
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; ++i) {
        const double a = (fromDegrees + (toDegrees - fromDegrees) * i / kSteps) * std::numbers::pi / 180;
        out.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
    }
}

Region Polygon(int paint, std::vector<Point> corners) {
    return Finish({Region::Kind::kPolygon, paint, std::move(corners)});
}

Region RoundedRect(int paint, double x, double y, double w, double h, double r) {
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

Region Circle(int paint, Point centre, double radius) {
    return Finish({Region::Kind::kCircle, paint, {}, centre, radius});
}

Region Stroke(int paint, std::vector<Point> line, double width) {
    return Finish({Region::Kind::kStroke, paint, std::move(line), {}, width / 2});
}

int PaintAt(const Shape& shape, Point p) {
    for (auto it = shape.rbegin(); it != shape.rend(); ++it) {
        if (it->Contains(p)) {
            return 1 + it->paint;
        }
    }
    return 0;
}

// A pixel whose four corners take one paint is filled with it; only the pixels on an edge
// are sampled on a grid, so the edges come out smooth at a fraction of the cost of sampling
// every pixel.
Coverage Sample(const Shape& shape, double unit, Sampling sampling, int width, int height) {
    constexpr int kGrid = Coverage::kGrid;
    // The sample's place across the pixel; down the pixel it is (sy + 0.5) / kGrid either way.
    const auto sampleX = [sampling](int sx, int sy) {
        return sampling == Sampling::kSquareGrid ? (sx + 0.5) / kGrid : (sx * kGrid + sy + 0.5) / (kGrid * kGrid);
    };
    Coverage coverage;
    coverage.width = width;
    coverage.height = height;
    const auto columns = static_cast<std::size_t>(width) + 1;
    const auto rows = static_cast<std::size_t>(height) + 1;
    std::vector<std::uint8_t> corners(columns * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t x = 0; x < columns; ++x) {
            corners[y * columns + x] = static_cast<std::uint8_t>(
                PaintAt(shape, {static_cast<double>(x) * unit, static_cast<double>(y) * unit}));
        }
    }
    coverage.paint.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * columns + static_cast<std::size_t>(x);
            const std::uint8_t paint = corners[at];
            const std::size_t pixel =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            coverage.paint[pixel] = paint;
            if (corners[at + 1] == paint && corners[at + columns] == paint && corners[at + columns + 1] == paint) {
                continue;
            }
            std::array<std::uint8_t, kGrid * kGrid> samples{};
            for (int sy = 0; sy < kGrid; ++sy) {
                for (int sx = 0; sx < kGrid; ++sx) {
                    const Point p{(x + sampleX(sx, sy)) * unit, (y + (sy + 0.5) / kGrid) * unit};
                    samples[static_cast<std::size_t>(sy * kGrid + sx)] = static_cast<std::uint8_t>(PaintAt(shape, p));
                }
            }
            coverage.edgePixels.push_back(static_cast<std::uint32_t>(pixel));
            coverage.samples.push_back(samples);
        }
    }
    return coverage;
}

namespace {

std::array<std::uint8_t, 4> PixelBytes(const Colour& colour) {
    return {static_cast<std::uint8_t>(std::lround(colour.r)), static_cast<std::uint8_t>(std::lround(colour.g)),
            static_cast<std::uint8_t>(std::lround(colour.b)), static_cast<std::uint8_t>(std::lround(colour.a * 255))};
}

}  // namespace

void Paint(const Coverage& coverage, std::span<const Colour> palette, Image& image) {
    constexpr double kSampleWeight = 1.0 / (Coverage::kGrid * Coverage::kGrid);
    const bool withAlpha = image.channels == 4;
    const auto channels = static_cast<std::size_t>(image.channels);
    // Most pixels lie inside one paint; their bytes are worked out once per paint.
    std::vector<std::array<std::uint8_t, 4>> solid;
    for (Colour colour : palette) {
        if (!withAlpha) colour.a = 1;
        solid.push_back(PixelBytes(colour));
    }
    std::size_t nextEdge = 0;
    for (int y = 0; y < coverage.height; ++y) {
        for (int x = 0; x < coverage.width; ++x) {
            const std::size_t pixel =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(coverage.width) + static_cast<std::size_t>(x);
            std::uint8_t* out = image.Pixel(x, y);
            if (nextEdge == coverage.edgePixels.size() || coverage.edgePixels[nextEdge] != pixel) {
                std::copy_n(solid[coverage.paint[pixel]].begin(), channels, out);
                continue;
            }
            Colour colour{0, 0, 0, 0};
            for (const std::uint8_t paint : coverage.samples[nextEdge]) {
                const Colour& c = palette[paint];
                const double weight = (withAlpha ? c.a : 1.0) * kSampleWeight;
                colour.r += c.r * weight;
                colour.g += c.g * weight;
                colour.b += c.b * weight;
                colour.a += weight;
            }
            if (colour.a > 0) {
                colour.r /= colour.a;
                colour.g /= colour.a;
                colour.b /= colour.a;
            }
            std::copy_n(PixelBytes(colour).begin(), channels, out);
            ++nextEdge;
        }
    }
}

void Draw(const Shape& shape, std::span<const Colour> palette, double unit, Sampling sampling, Image& image) {
    Paint(Sample(shape, unit, sampling, image.width, image.height), palette, image);
}

}  // namespace velmora::server::raster
