#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pictures/pngimage.h"

// Drawn pictures are lists of filled regions in a design box of their own, rasterised with
// smooth edges. Shared by the product pictures and the credit icons.
namespace velmora::server::raster {

struct Point {
    double x, y;
};

// Channels 0..255, alpha 0..1.
struct Colour {
    double r, g, b;
    double a = 1;
};

// One filled region of a shape, in design units: a polygon, a circle, or a line of some
// width along a polyline. `paint` picks its colour from the palette Draw is given.
struct Region {
    enum class Kind { kPolygon, kCircle, kStroke };
    Kind kind;
    int paint;
    std::vector<Point> points;  // polygon corners or polyline
    Point centre{};
    double radius = 0;  // circle radius, or half the line's width
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    bool Contains(Point p) const;
};

// A shape's regions, bottom to top.
using Shape = std::vector<Region>;

Region Polygon(int paint, std::vector<Point> corners);
Region RoundedRect(int paint, double x, double y, double w, double h, double r = 0);
Region Circle(int paint, Point centre, double radius);
Region Stroke(int paint, std::vector<Point> line, double width);

// Points along an elliptical arc, angles in degrees with y pointing down (as on screen),
// without its first point.
void AppendArc(std::vector<Point>& out, Point centre, double rx, double ry, double fromDegrees, double toDegrees);

// Which colour a point takes: 0 for the ground, 1 + the paint of the topmost region under it.
int PaintAt(const Shape& shape, Point p);

// Where the 4 x 4 samples of an edge pixel lie. A square grid puts four samples on each
// diagonal of the pixel, so a 45-degree edge through pixel corners (as in shapes laid out
// on whole pixels) passes right through them, and the inside test settles all four towards
// the same side: such edges come out heavier on the left than on the right. Staggered
// samples each have a row and a column of their own, and none lies on those diagonals. (The
// product pictures, whose shapes are not laid out on pixels, keep the square grid.)
enum class Sampling { kSquareGrid, kStaggered };

// Which paint covers each pixel of a picture, as PaintAt numbers them: for a pixel whose four
// corners take one paint, that paint; for a pixel on an edge, the paints of its 4 x 4
// samples. Working it out is most of the cost of drawing, and depends only on the shape and
// the picture's size, so a shape drawn in many palettes is sampled once.
struct Coverage {
    static constexpr int kGrid = 4;  // samples across and down an edge pixel
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> paint;                               // per pixel, row by row (unused for edge pixels)
    std::vector<std::uint32_t> edgePixels;                         // the edge pixels' places, ascending
    std::vector<std::array<std::uint8_t, kGrid * kGrid>> samples;  // theirs, row by row
};

// Samples `shape` for a picture `width` x `height`, one pixel being `unit` design units
// square. Only the pixels on an edge are sampled finely, so no part of the shape may be thin
// enough to pass between two neighbouring pixel corners without covering either.
Coverage Sample(const Shape& shape, double unit, Sampling sampling, int width, int height);

// Colours all of `image` (of the coverage's size) from the coverage: palette[0] is the
// ground and palette[1 + paint] the colour of each paint; with three channels every
// colour's alpha is taken as 1. Edge pixels average their samples, weighted by alpha, so an
// edge over a clear ground fades out in the shape's own colour rather than towards the
// ground's (black, transparent) one.
void Paint(const Coverage& coverage, std::span<const Colour> palette, Image& image);

// Samples and colours in one go: draws `shape` over all of `image`, one pixel being `unit`
// design units square.
void Draw(const Shape& shape, std::span<const Colour> palette, double unit, Sampling sampling, Image& image);

}  // namespace velmora::server::raster
