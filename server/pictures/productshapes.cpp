/*
 * Builds the product shapes of the demo pictures as lists of painted regions in the 100 x 100
 * design box and hands them out by ProductShape. Straight outlines go to Polygon or Stroke
 * directly; curved ones are built by seeding a point vector and extending it with AppendArc before
 * moving it into the region. Each list runs from back to front, which is how a kHole region,
 * painted in the ground's colour, can notch whatever lies below it. Drawing builds every shape
 * once, on its first call, and pairs each with its name and hue range.
 */
#include "pictures/productshapes.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace velmora::server::shapes {

namespace {

using raster::AppendArc;
using raster::Circle;
using raster::Point;
using raster::Polygon;
using raster::Region;
using raster::RoundedRect;
using raster::Shape;
using raster::Stroke;

// Approximates an ellipse by four 90-degree arcs. The vector is seeded with the 0-degree point
// (centre.x + rx, centre.y), and the last quarter ends at 360 degrees, so the outline returns to
// where it began; for Apple's highlight, centre (38, 52) with rx 4, that seed is (42, 52).
Region Ellipse(int paint, Point centre, double rx, double ry) {
    std::vector<Point> points{{centre.x + rx, centre.y}};
    for (int quarter = 0; quarter < 4; ++quarter) {
        AppendArc(points, centre, rx, ry, quarter * 90.0, quarter * 90.0 + 90.0);
    }
    return Polygon(paint, std::move(points));
}

// A ring as a closed line around `centre`.
Region Ring(int paint, Point centre, double radius, double width) {
    // Same path as Ellipse with equal radii, but handed to Stroke, so only a band of `width` along
    // the circle is painted and whatever lies inside stays visible; Glasses relies on that to
    // frame its accent lenses.
    std::vector<Point> points{{centre.x + radius, centre.y}};
    for (int quarter = 0; quarter < 4; ++quarter) {
        AppendArc(points, centre, radius, radius, quarter * 90.0, quarter * 90.0 + 90.0);
    }
    return Stroke(paint, std::move(points), width);
}

// A box with a darker lid strip and an accent ribbon down its middle, tied in a bow of two accent
// circles whose kHole centres punch the loops' openings.
Shape Parcel() {
    return {RoundedRect(kBody, 20, 36, 60, 44, 3),
            RoundedRect(kDark, 16, 28, 68, 12, 3),
            RoundedRect(kAccent, 45, 28, 10, 52),
            Circle(kAccent, {40, 24}, 7),
            Circle(kAccent, {60, 24}, 7),
            Circle(kHole, {40, 24}, 3),
            Circle(kHole, {60, 24}, 3)};
}

// The dress outline runs from the left shoulder strap across, dipping to (50, 22) for the
// neckline, and down to the hem; the dark hem band shares the skirt's bottom corners (24, 86) and
// (76, 86), so it lies flush with it.
Shape Dress() {
    return {Polygon(kBody, {{39, 14}, {45, 14}, {50, 22}, {55, 14}, {61, 14}, {59, 40}, {76, 86}, {24, 86}, {41, 40}}),
            RoundedRect(kAccent, 40, 38, 20, 6, 2), Polygon(kDark, {{26, 80}, {74, 80}, {76, 86}, {24, 86}})};
}

Shape Shirt() {
    // The outline starts at the left collar point (34, 22), goes round sleeves and hem and ends at
    // the right one (66, 22); the arc then closes it along the collar.
    std::vector<Point> cloth{{34, 22}, {14, 34}, {22, 48}, {32, 43}, {32, 80},
                             {68, 80}, {68, 43}, {78, 48}, {86, 34}, {66, 22}};
    // From 0 to 180 degrees the arc runs (66, 22), (50, 30), (34, 22): with y pointing down, 90
    // degrees lies below the centre.
    AppendArc(cloth, {50, 22}, 16, 8, 0, 180);  // the collar dips into the shirt
    return {Polygon(kBody, std::move(cloth)), RoundedRect(kAccent, 42, 40, 16, 14, 3)};
}

// The upper is drawn first and the sole, heel patch, lace strokes and a light welt strip go over
// it; the heel patch repeats three of the upper's corners so it sits exactly on the heel.
Shape Shoe() {
    return {Polygon(kBody, {{15, 68}, {16, 48}, {22, 40}, {33, 38}, {40, 48}, {56, 54}, {74, 57}, {84, 61}, {87, 68}}),
            RoundedRect(kDark, 12, 66, 78, 10, 5),
            Polygon(kDark, {{16, 48}, {22, 40}, {33, 38}, {30, 46}}),
            Stroke(kAccent, {{39, 50}, {45, 44}}, 3),
            Stroke(kAccent, {{46, 53}, {52, 47}}, 3),
            Stroke(kAccent, {{53, 55}, {59, 50}}, 3),
            RoundedRect(kLight, 14, 69, 74, 3, 1.5)};
}

Shape Bag() {
    // The handle is an open stroked path: up from (37, 40), over the top through (50, 19) and down
    // to (63, 40). It is listed before the body, whose top edge at y = 38 covers the strap's ends.
    std::vector<Point> handle{{37, 40}, {37, 32}};
    AppendArc(handle, {50, 32}, 13, 13, 180, 360);
    handle.push_back({63, 40});
    return {Stroke(kDark, std::move(handle), 5), Polygon(kBody, {{20, 38}, {80, 38}, {74, 82}, {26, 82}}),
            RoundedRect(kDark, 20, 38, 60, 8, 2), Circle(kAccent, {50, 56}, 5)};
}

// A dark case, a light screen inset three units, and a two-by-two grid of tiles of which one takes
// the accent colour, with the home button in the case below the screen.
Shape Phone() {
    return {RoundedRect(kDark, 32, 12, 36, 76, 7),
            RoundedRect(kLight, 35, 20, 30, 58, 2),
            RoundedRect(kBody, 38, 24, 10, 10, 2),
            RoundedRect(kBody, 52, 24, 10, 10, 2),
            RoundedRect(kAccent, 38, 38, 10, 10, 2),
            RoundedRect(kBody, 52, 38, 10, 10, 2),
            Circle(kLight, {50, 83}, 2.5)};
}

// Laid out like Phone on a wider case: one wide tile over two square ones, the left one in the
// accent colour.
Shape Tablet() {
    return {RoundedRect(kDark, 18, 16, 64, 68, 7), RoundedRect(kLight, 22, 22, 56, 54, 2),
            RoundedRect(kBody, 26, 26, 48, 22, 2), RoundedRect(kAccent, 26, 52, 22, 20, 2),
            RoundedRect(kBody, 52, 52, 22, 20, 2), Circle(kLight, {50, 80}, 2)};
}

Shape Cup() {
    // The handle arc goes from -90 to 90 degrees around (70, 56), from (70, 47) out through (80,
    // 56) to (70, 65), bulging right of the cup; it is drawn first so the body hides its inner
    // end.
    std::vector<Point> handle{{68, 47}};
    AppendArc(handle, {70, 56}, 10, 9, -90, 90);
    // The arc from 0 to 180 degrees rounds the bottom from (69, 60) through (48, 74) to (27, 60),
    // and the polygon closes from there straight back to (24, 44) for the left side.
    std::vector<Point> body{{24, 44}, {72, 44}, {69, 60}};
    AppendArc(body, {48, 60}, 21, 14, 0, 180);
    return {Stroke(kDark, std::move(handle), 5),
            Polygon(kBody, std::move(body)),
            Ellipse(kDark, {48, 44}, 24, 4),
            RoundedRect(kDark, 16, 76, 64, 6, 3),
            Stroke(kAccent, {{40, 36}, {37, 30}, {41, 24}, {38, 17}}, 3),
            Stroke(kAccent, {{54, 36}, {51, 30}, {55, 24}, {52, 17}}, 3)};
}

Shape Bowl() {
    // Lower half of an ellipse: (84, 50) round through (50, 78) to (16, 50), closed along the rim.
    std::vector<Point> bowl{{16, 50}, {84, 50}};
    AppendArc(bowl, {50, 50}, 34, 28, 0, 180);
    // The rice heap is the upper half of a flatter ellipse, from (18, 50) over (50, 32) to (82,
    // 50); it and the chopsticks come before the bowl, so the bowl covers the heap's base.
    std::vector<Point> rice{{18, 50}};
    AppendArc(rice, {50, 50}, 32, 18, 180, 360);
    return {Polygon(kLight, std::move(rice)),       Stroke(kDark, {{58, 16}, {84, 46}}, 3),
            Stroke(kDark, {{66, 14}, {88, 44}}, 3), Polygon(kBody, std::move(bowl)),
            RoundedRect(kDark, 38, 76, 24, 7, 2),   RoundedRect(kAccent, 24, 58, 52, 4, 2)};
}

// The two dark wrapper twists are arrow-like quadrilaterals whose inner tips meet the sweet at
// (34, 50) and (66, 50); the round body covers them and three accent stripes cross it diagonally.
Shape Candy() {
    return {Polygon(kDark, {{34, 50}, {12, 34}, {16, 50}, {12, 66}}),
            Polygon(kDark, {{66, 50}, {88, 34}, {84, 50}, {88, 66}}),
            Circle(kBody, {50, 50}, 20),
            Stroke(kAccent, {{38, 38}, {62, 62}}, 5),
            Stroke(kAccent, {{34, 50}, {50, 66}}, 4),
            Stroke(kAccent, {{50, 34}, {66, 50}}, 4)};
}

// Three overlapping circles make the body; the kHole circle at (50, 36) then bites the dip where
// the stem goes in, and stem, leaf and highlight are drawn over that dip.
Shape Apple() {
    return {Circle(kBody, {40, 58}, 22),
            Circle(kBody, {60, 58}, 22),
            Circle(kBody, {50, 68}, 20),
            Circle(kHole, {50, 36}, 5),
            Stroke(kDark, {{50, 40}, {53, 24}}, 4),
            Polygon(kDark, {{54, 30}, {62, 20}, {74, 20}, {64, 30}}),
            Ellipse(kLight, {38, 52}, 4, 7)};
}

// A slanted tip, the accent collar over its base, then the dark tube.
Shape Lipstick() {
    return {Polygon(kBody, {{40, 50}, {40, 26}, {60, 14}, {60, 50}}), RoundedRect(kAccent, 36, 46, 28, 8, 2),
            RoundedRect(kDark, 38, 54, 24, 34, 3)};
}

Shape Bottle() {
    // The two 90-degree arcs of radius 4 round the bottom corners: around (62, 80) from (66, 80)
    // to (62, 84), and around (38, 80) from (38, 84) to (34, 80).
    std::vector<Point> body{{40, 28}, {60, 28}, {66, 40}, {66, 80}};
    AppendArc(body, {62, 80}, 4, 4, 0, 90);
    body.push_back({38, 84});
    AppendArc(body, {38, 80}, 4, 4, 90, 180);
    body.push_back({34, 40});
    return {RoundedRect(kDark, 43, 14, 14, 14, 2), Polygon(kBody, std::move(body)),
            RoundedRect(kLight, 37, 48, 26, 20, 2), RoundedRect(kAccent, 41, 54, 18, 4, 2)};
}

// Viewfinder hump, body and dark grip band first, then the lens as concentric circles of radius
// 19, 12 and 6 with a small light reflection, and a light flash window.
Shape Camera() {
    return {RoundedRect(kBody, 36, 24, 26, 14, 3), RoundedRect(kBody, 12, 32, 76, 50, 7),
            RoundedRect(kDark, 12, 44, 76, 6),     Circle(kDark, {50, 58}, 19),
            Circle(kAccent, {50, 58}, 12),         Circle(kDark, {50, 58}, 6),
            Circle(kLight, {46, 54}, 2.5),         RoundedRect(kLight, 72, 36, 10, 6, 2)};
}

// The lid comes first; the base is a trapezoid wider at the bottom, from x 18..82 at y 62 to x
// 8..92 at y 76, with a dark touchpad on it.
Shape Laptop() {
    return {RoundedRect(kDark, 22, 18, 56, 42, 4), RoundedRect(kLight, 26, 22, 48, 34, 1),
            RoundedRect(kAccent, 30, 26, 20, 12, 1), Polygon(kBody, {{18, 62}, {82, 62}, {92, 76}, {8, 76}}),
            RoundedRect(kDark, 42, 68, 16, 4, 2)};
}

Shape Monitor() {
    return {RoundedRect(kDark, 12, 16, 76, 50, 4),   RoundedRect(kLight, 16, 20, 68, 42, 1),
            RoundedRect(kAccent, 20, 24, 26, 16, 1), RoundedRect(kBody, 50, 24, 30, 34, 1),
            RoundedRect(kDark, 45, 66, 10, 12),      RoundedRect(kDark, 30, 76, 40, 7, 3)};
}

Shape Headphones() {
    // The band starts at (18, 58), just below the arc's first point (18, 56), and runs over the
    // top through (50, 20) to (82, 56); the ear cups drawn after it cover both ends.
    std::vector<Point> band{{18, 58}};
    AppendArc(band, {50, 56}, 32, 36, 180, 360);
    return {Stroke(kDark, std::move(band), 7), RoundedRect(kBody, 12, 50, 18, 32, 7),
            RoundedRect(kBody, 70, 50, 18, 32, 7), RoundedRect(kAccent, 26, 56, 6, 20, 2),
            RoundedRect(kAccent, 68, 56, 6, 20, 2)};
}

// Two grip circles go under the rounded body; the cross-shaped pad is two overlapping dark bars,
// and four accent buttons sit 8 units left, right, above and below (70, 50).
Shape Controller() {
    return {Circle(kBody, {28, 64}, 14),
            Circle(kBody, {72, 64}, 14),
            RoundedRect(kBody, 14, 34, 72, 34, 16),
            RoundedRect(kDark, 25, 40, 6, 20, 1),
            RoundedRect(kDark, 18, 47, 20, 6, 1),
            Circle(kAccent, {70, 42}, 4),
            Circle(kAccent, {78, 50}, 4),
            Circle(kAccent, {62, 50}, 4),
            Circle(kAccent, {70, 58}, 4),
            Circle(kDark, {42, 60}, 5),
            Circle(kDark, {58, 60}, 5)};
}

// A long dark strap behind the case, the face, a crown on the right, and two hands from the
// centre: one 12 units straight up, one to (59, 55).
Shape Watch() {
    return {RoundedRect(kDark, 39, 10, 22, 80, 5),  Circle(kBody, {50, 50}, 22),
            Circle(kLight, {50, 50}, 16),           RoundedRect(kBody, 70, 46, 6, 8, 2),
            Stroke(kDark, {{50, 50}, {50, 38}}, 3), Stroke(kDark, {{50, 50}, {59, 55}}, 3),
            Circle(kAccent, {50, 50}, 2.5)};
}

// A stroked band of width 7 with a gem on top: the accent pentagon, a light facet on its upper
// left and a dark girdle line across its widest row at y = 32.
Shape Jewel() {
    return {Ring(kBody, {50, 62}, 22, 7), Polygon(kAccent, {{36, 32}, {43, 22}, {57, 22}, {64, 32}, {50, 48}}),
            Polygon(kLight, {{43, 22}, {50, 22}, {46, 32}, {38, 32}}), Stroke(kDark, {{36, 32}, {64, 32}}, 2)};
}

Shape Glasses() {
    // The bridge arc runs from 195 to 345 degrees around (50, 52), from about (42.3, 50.4) over
    // (50, 46) to about (57.7, 50.4), arching up between the lenses.
    std::vector<Point> bridge{{42, 50}};
    AppendArc(bridge, {50, 52}, 8, 6, 195, 345);
    // The lenses are filled accent circles first, then dark rings of the same radius 14 are
    // stroked over their edges; temples and light glints come last.
    return {Circle(kAccent, {30, 54}, 14),          Circle(kAccent, {70, 54}, 14),
            Ring(kDark, {30, 54}, 14, 5),           Ring(kDark, {70, 54}, 14, 5),
            Stroke(kDark, std::move(bridge), 4),    Stroke(kDark, {{16, 50}, {8, 40}}, 4),
            Stroke(kDark, {{84, 50}, {92, 40}}, 4), Ellipse(kLight, {25, 49}, 3, 5),
            Ellipse(kLight, {65, 49}, 3, 5)};
}

// A light block of pages peeks out 8 units right of and 6 below the cover, which is drawn over it
// with a dark spine, an accent title and a rule.
Shape Book() {
    return {RoundedRect(kLight, 30, 20, 50, 68, 2), RoundedRect(kBody, 22, 14, 54, 68, 3),
            RoundedRect(kDark, 22, 14, 10, 68, 2), RoundedRect(kAccent, 42, 28, 26, 12, 2),
            RoundedRect(kAccent, 42, 46, 26, 3, 1.5)};
}

// Drawn tip first: the light wooden cone from y 68 to 90 with a dark lead point, then the barrel
// over the cone's top, a dark centre line, the ferrule and the eraser.
Shape Pencil() {
    return {Polygon(kLight, {{40, 68}, {60, 68}, {50, 90}}),
            Polygon(kDark, {{46, 82}, {54, 82}, {50, 90}}),
            RoundedRect(kBody, 40, 18, 20, 52),
            RoundedRect(kDark, 49, 18, 2, 52),
            RoundedRect(kLight, 40, 14, 20, 6),
            RoundedRect(kAccent, 40, 6, 20, 10, 3)};
}

// Two body circles stacked at y 48 and 70, a dark sound hole at (50, 58), then the neck drawn over
// the upper body down to y 52, where the hole begins.
Shape Guitar() {
    return {RoundedRect(kDark, 43, 4, 14, 12, 3), Circle(kBody, {50, 48}, 14),
            Circle(kBody, {50, 70}, 19),          Circle(kDark, {50, 58}, 6),
            RoundedRect(kDark, 46, 8, 8, 44, 2),  RoundedRect(kAccent, 41, 74, 18, 5, 2)};
}

// Two notes: oval heads, stems rising from their right sides, and a dark slanted beam joining the
// stems' tops.
Shape Note() {
    return {Ellipse(kBody, {34, 72}, 12, 9), Ellipse(kBody, {68, 64}, 12, 9), RoundedRect(kBody, 40, 24, 6, 48),
            RoundedRect(kBody, 74, 16, 6, 48), Polygon(kDark, {{40, 24}, {80, 16}, {80, 28}, {40, 36}})};
}

Shape Car() {
    return {Polygon(kBody, {{8, 66}, {10, 52}, {26, 48}, {36, 34}, {66, 34}, {78, 48}, {90, 52}, {92, 66}}),
            Polygon(kLight, {{38, 39}, {48, 39}, {48, 48}, {30, 48}}),
            Polygon(kLight, {{52, 39}, {63, 39}, {72, 48}, {52, 48}}),
            Circle(kDark, {28, 68}, 10),
            Circle(kDark, {72, 68}, 10),
            Circle(kAccent, {28, 68}, 4),
            Circle(kAccent, {72, 68}, 4),
            RoundedRect(kAccent, 84, 54, 6, 4, 1)};
}

Shape Paw() {
    return {Ellipse(kBody, {50, 64}, 20, 16), Ellipse(kBody, {27, 44}, 8, 10), Ellipse(kBody, {42, 30}, 8, 11),
            Ellipse(kBody, {58, 30}, 8, 11), Ellipse(kBody, {73, 44}, 8, 10)};
}

Shape Flower() {
    // Stem and leaf go in first so the petals, whose ring reaches down to about y 58, hide the
    // stem's top at (50, 50).
    Shape shape{Stroke(kDark, {{50, 50}, {50, 90}}, 4), Polygon(kDark, {{50, 74}, {64, 62}, {74, 64}, {62, 74}})};
    for (int petal = 0; petal < 6; ++petal) {
        // Petal centres lie 14 units from (50, 36), one every 60 degrees: petal 0 at (64, 36),
        // petal 1 at about (57, 48.1).
        const double angle = petal * 60.0 * std::numbers::pi / 180;
        shape.push_back(Circle(kBody, {50 + 14 * std::cos(angle), 36 + 14 * std::sin(angle)}, 10));
    }
    // Added after the six petals so it covers the middle where they overlap.
    shape.push_back(Circle(kAccent, {50, 36}, 9));
    return shape;
}

Shape Ball() {
    std::vector<Point> left{{22, 26}};
    // The side seams are arcs of circles centred off the ball, at (2, 50) and (98, 50). The left
    // one, from -50 to 50 degrees, runs from about (21.3, 24) through (32, 50) to (21.3, 76); the
    // right one goes from 230 to 130 degrees, between the mirror points (78.7, 24) and (78.7, 76).
    // Each vector is seeded with a rounded point near its arc's first end.
    AppendArc(left, {2, 50}, 30, 34, -50, 50);
    std::vector<Point> right{{78, 26}};
    AppendArc(right, {98, 50}, 30, 34, 230, 130);
    return {Circle(kBody, {50, 50}, 34), Stroke(kDark, {{16, 50}, {84, 50}}, 3), Stroke(kDark, {{50, 16}, {50, 84}}, 3),
            Stroke(kDark, std::move(left), 3), Stroke(kDark, std::move(right), 3)};
}

Shape Teddy() {
    // Ears with accent insides come before the head, so it covers their lower halves; muzzle,
    // nose, eyes and a short mouth line are layered on the face.
    return {Circle(kBody, {29, 32}, 11),           Circle(kBody, {71, 32}, 11),  Circle(kAccent, {29, 32}, 5),
            Circle(kAccent, {71, 32}, 5),          Circle(kBody, {50, 56}, 27),  Ellipse(kAccent, {50, 66}, 12, 10),
            Ellipse(kDark, {50, 61}, 5, 4),        Circle(kDark, {40, 50}, 3.5), Circle(kDark, {60, 50}, 3.5),
            Stroke(kDark, {{50, 64}, {50, 70}}, 2)};
}

Shape BabyBottle() {
    // The milk is drawn twice over the light bottle: a rect with radius 7 gives it rounded bottom
    // corners, and a square-cornered one over its top 10 units flattens the level into a straight
    // line at y = 50. Three dark ticks mark the scale.
    return {Polygon(kAccent, {{43, 24}, {45, 12}, {55, 12}, {57, 24}}),
            RoundedRect(kDark, 36, 22, 28, 10, 3),
            RoundedRect(kLight, 38, 32, 24, 54, 7),
            RoundedRect(kBody, 38, 50, 24, 36, 7),
            RoundedRect(kBody, 38, 50, 24, 10),
            Stroke(kDark, {{40, 42}, {46, 42}}, 2),
            Stroke(kDark, {{40, 52}, {46, 52}}, 2),
            Stroke(kDark, {{40, 62}, {46, 62}}, 2)};
}

Shape WineBottle() {
    // The arc from 270 to 360 degrees around (56, 46) widens the neck into the right shoulder,
    // from (56, 32) to (66, 46); the one from 180 to 270 around (44, 46) brings the outline from
    // (34, 46) back to (44, 32).
    std::vector<Point> body{{44, 32}, {56, 32}};
    AppendArc(body, {56, 46}, 10, 14, 270, 360);
    body.push_back({66, 86});
    body.push_back({34, 86});
    body.push_back({34, 46});
    AppendArc(body, {44, 46}, 10, 14, 180, 270);
    return {RoundedRect(kDark, 44, 10, 12, 26, 2), RoundedRect(kAccent, 43, 8, 14, 8, 2),
            Polygon(kBody, std::move(body)), RoundedRect(kLight, 37, 56, 26, 20, 2),
            RoundedRect(kAccent, 41, 62, 18, 4, 2)};
}

Shape Sofa() {
    // Back, base and seat cushions first; the arms come after so they overlap the cushions' outer
    // ends, and the legs go last.
    return {RoundedRect(kBody, 20, 30, 60, 30, 7),   RoundedRect(kDark, 18, 56, 64, 16, 4),
            RoundedRect(kAccent, 24, 52, 25, 10, 3), RoundedRect(kAccent, 51, 52, 25, 10, 3),
            RoundedRect(kBody, 10, 44, 14, 32, 6),   RoundedRect(kBody, 76, 44, 14, 32, 6),
            RoundedRect(kDark, 16, 76, 6, 8, 2),     RoundedRect(kDark, 78, 76, 6, 8, 2)};
}

Shape Chair() {
    return {RoundedRect(kBody, 32, 12, 36, 38, 8),
            RoundedRect(kDark, 46, 48, 8, 30),
            RoundedRect(kBody, 26, 48, 48, 12, 5),
            Stroke(kDark, {{26, 84}, {50, 76}, {74, 84}}, 5),
            Circle(kDark, {26, 86}, 4),
            Circle(kDark, {74, 86}, 4),
            Circle(kDark, {50, 86}, 4),
            RoundedRect(kAccent, 38, 20, 24, 6, 3)};
}

Shape Bed() {
    return {RoundedRect(kDark, 10, 30, 10, 54, 3),  RoundedRect(kDark, 82, 48, 8, 36, 3),
            RoundedRect(kLight, 16, 50, 70, 18, 3), RoundedRect(kAccent, 22, 40, 20, 12, 5),
            RoundedRect(kBody, 40, 46, 46, 24, 4),  RoundedRect(kDark, 16, 68, 70, 6)};
}

Shape Pot() {
    // The lid is the upper half of an ellipse from (16, 44) over (50, 32) to (84, 44), closed
    // along y = 44; the dark handles are drawn first so the body hides their inner ends.
    std::vector<Point> lid{{16, 44}};
    AppendArc(lid, {50, 44}, 34, 12, 180, 360);
    return {RoundedRect(kDark, 8, 50, 16, 7, 3),    RoundedRect(kDark, 76, 50, 16, 7, 3),
            RoundedRect(kBody, 20, 42, 60, 38, 8),  Polygon(kDark, std::move(lid)),
            RoundedRect(kAccent, 44, 24, 12, 8, 3), RoundedRect(kAccent, 20, 56, 60, 4)};
}

Shape Kettle() {
    // The handle stroke comes first so the body and lid cover its ends; the light bar is a
    // reflection.
    return {Stroke(kDark, {{62, 38}, {78, 40}, {78, 66}, {66, 70}}, 6),
            Polygon(kBody, {{16, 26}, {32, 36}, {28, 44}, {18, 34}}),
            Polygon(kBody, {{30, 32}, {64, 32}, {70, 80}, {24, 80}}),
            RoundedRect(kDark, 30, 26, 34, 8, 4),
            RoundedRect(kDark, 20, 78, 54, 8, 3),
            RoundedRect(kLight, 36, 46, 6, 22, 3)};
}

Shape Fan() {
    Shape shape{RoundedRect(kDark, 47, 62, 6, 20), RoundedRect(kDark, 30, 80, 40, 7, 3)};
    for (int blade = 0; blade < 3; ++blade) {
        // Blades start at -90 degrees, straight up, and step by 120: centres 13 units from (50,
        // 40) at (50, 27), about (61.3, 46.5) and (38.7, 46.5).
        const double angle = (blade * 120.0 - 90.0) * std::numbers::pi / 180;
        shape.push_back(Circle(kBody, {50 + 13 * std::cos(angle), 40 + 13 * std::sin(angle)}, 11));
    }
    shape.push_back(Ring(kDark, {50, 40}, 28, 3));
    shape.push_back(Circle(kAccent, {50, 40}, 6));
    return shape;
}

Shape Hammer() {
    return {RoundedRect(kBody, 45, 30, 10, 58, 4), RoundedRect(kDark, 18, 16, 46, 18, 3),
            Polygon(kDark, {{62, 17}, {88, 10}, {84, 22}, {62, 33}}), RoundedRect(kAccent, 45, 64, 10, 24, 4)};
}

Shape Roller() {
    // The handle stroke runs from the roller's right end out to x = 88, down and back in to the
    // grip at x = 50; roller and accent band cover the stroke's start.
    return {Stroke(kDark, {{78, 30}, {88, 30}, {88, 48}, {50, 54}, {50, 62}}, 4), RoundedRect(kBody, 14, 18, 66, 24, 8),
            RoundedRect(kAccent, 14, 24, 66, 6), RoundedRect(kDark, 45, 60, 10, 30, 4)};
}

Shape Ticket() {
    // Two kHole circles centred on the left and right edges notch the ticket's sides, and a column
    // of short dark bars forms the perforation.
    return {RoundedRect(kBody, 10, 30, 80, 42, 4),
            Circle(kHole, {10, 51}, 7),
            Circle(kHole, {90, 51}, 7),
            RoundedRect(kDark, 64, 33, 3, 7),
            RoundedRect(kDark, 64, 44, 3, 7),
            RoundedRect(kDark, 64, 55, 3, 7),
            RoundedRect(kDark, 64, 66, 3, 4),
            RoundedRect(kLight, 22, 40, 34, 6, 3),
            RoundedRect(kAccent, 22, 52, 24, 6, 3)};
}

Shape Suitcase() {
    // Handle arc around (50, 28) from (38, 28) over (50, 16) to (62, 28), with short drops to y =
    // 30 so both ends reach into the case.
    std::vector<Point> handle{{38, 30}};
    AppendArc(handle, {50, 28}, 12, 12, 180, 360);
    handle.push_back({62, 30});
    return {Stroke(kDark, std::move(handle), 5),
            RoundedRect(kBody, 18, 30, 64, 50, 7),
            RoundedRect(kDark, 30, 30, 6, 50),
            RoundedRect(kDark, 64, 30, 6, 50),
            Circle(kDark, {28, 84}, 4),
            Circle(kDark, {72, 84}, 4),
            RoundedRect(kAccent, 42, 50, 16, 8, 2)};
}

Shape Tent() {
    return {Polygon(kBody, {{12, 80}, {50, 18}, {88, 80}}),  Polygon(kDark, {{50, 34}, {36, 80}, {64, 80}}),
            Polygon(kLight, {{50, 34}, {44, 80}, {50, 80}}), RoundedRect(kDark, 8, 78, 84, 5, 2),
            Stroke(kDark, {{50, 20}, {50, 8}}, 2.5),         Polygon(kAccent, {{51, 8}, {62, 11}, {51, 15}})};
}

Shape Framed() {
    return {RoundedRect(kDark, 14, 18, 72, 62, 2), RoundedRect(kLight, 20, 24, 60, 50), Circle(kAccent, {64, 38}, 7),
            Polygon(kBody, {{20, 74}, {40, 44}, {52, 60}, {60, 52}, {80, 74}}),
            Stroke(kDark, {{40, 18}, {50, 8}, {60, 18}}, 2.5)};
}

Shape Umbrella() {
    // The canopy is the upper half of an ellipse from (14, 52) over (50, 18) to (86, 52).
    std::vector<Point> canopy{{14, 52}};
    AppendArc(canopy, {50, 52}, 36, 34, 180, 360);
    // The handle curls left at the bottom: the arc around (44, 80) goes from (50, 80) through (44,
    // 86) to (38, 80). Stroked before the canopy, which hides its top.
    std::vector<Point> hook{{50, 50}, {50, 80}};
    AppendArc(hook, {44, 80}, 6, 6, 0, 180);
    Shape shape{Stroke(kDark, std::move(hook), 4), Polygon(kBody, std::move(canopy))};
    for (int scallop = 0; scallop < 6; ++scallop) {
        // Six kHole circles of radius 6.5 at x = 20, 32, ..., 80 scallop the canopy's lower edge
        // at y = 52, reaching 2.5 units above it.
        shape.push_back(Circle(kHole, {20 + scallop * 12.0, 56}, 6.5));
    }
    shape.push_back(Stroke(kAccent, {{50, 18}, {50, 12}}, 3));
    return shape;
}

Shape Broom() {
    return {Stroke(kDark, {{50, 8}, {50, 58}}, 5),  Polygon(kBody, {{34, 58}, {66, 58}, {76, 88}, {24, 88}}),
            RoundedRect(kAccent, 33, 54, 34, 8, 2), Stroke(kDark, {{40, 66}, {36, 86}}, 2),
            Stroke(kDark, {{50, 66}, {50, 86}}, 2), Stroke(kDark, {{60, 66}, {64, 86}}, 2)};
}

Shape UsbStick() {
    // The metal plug's outline repeats (40, 12) at the end so the stroked path returns to its
    // start; the body and its dark top band, drawn after, cover the plug's lower edge.
    return {
        RoundedRect(kLight, 40, 12, 20, 24, 1), RoundedRect(kHole, 44, 18, 4, 5),
        RoundedRect(kHole, 52, 18, 4, 5),       Stroke(kDark, {{40, 12}, {60, 12}, {60, 36}, {40, 36}, {40, 12}}, 2),
        RoundedRect(kBody, 34, 34, 32, 54, 6),  Circle(kAccent, {50, 76}, 4),
        RoundedRect(kDark, 34, 34, 32, 6, 2)};
}

Shape FirstAid() {
    // Same handle as Suitcase but flatter, ry 10, so its top is at y = 18; the light cross below
    // is two overlapping bars.
    std::vector<Point> handle{{38, 30}};
    AppendArc(handle, {50, 28}, 12, 10, 180, 360);
    handle.push_back({62, 30});
    return {Stroke(kDark, std::move(handle), 5), RoundedRect(kBody, 14, 28, 72, 54, 8),
            RoundedRect(kLight, 42, 38, 16, 36, 2), RoundedRect(kLight, 32, 48, 36, 16, 2)};
}

Shape Cap() {
    // The crown is the upper half of a tall ellipse from (24, 62) up to (50, 28), where the button
    // sits; the dark brim is drawn first so the crown covers its inner end.
    std::vector<Point> crown{{24, 62}};
    AppendArc(crown, {50, 62}, 26, 34, 180, 360);
    return {Polygon(kDark, {{46, 58}, {86, 60}, {92, 68}, {48, 68}}), Polygon(kBody, std::move(crown)),
            RoundedRect(kAccent, 24, 56, 52, 6), Circle(kDark, {50, 28}, 3.5), Stroke(kDark, {{50, 30}, {50, 56}}, 2)};
}

Shape Coin() {
    // A kHole square cuts the hole through the coin, and its dark outline repeats the first corner
    // to close the stroke; a dark ring sits inside the rim.
    return {Circle(kBody, {50, 50}, 34), Ring(kDark, {50, 50}, 28, 3), RoundedRect(kHole, 42, 42, 16, 16),
            Stroke(kDark, {{41, 41}, {59, 41}, {59, 59}, {41, 59}, {41, 41}}, 2.5), Circle(kLight, {36, 34}, 3)};
}

Shape Chip() {
    Shape shape;
    for (int pin = 0; pin < 4; ++pin) {
        // Each `at` of 32, 42, 52, 62 yields one horizontal and one vertical accent strip; the
        // dark die drawn after covers their middles, leaving only their ends as pins.
        const double at = 32 + pin * 10.0;
        shape.push_back(RoundedRect(kAccent, 14, at, 80, 4));
        shape.push_back(RoundedRect(kAccent, at, 14, 4, 72));
    }
    shape.push_back(RoundedRect(kDark, 24, 24, 52, 52, 4));
    shape.push_back(Circle(kBody, {36, 36}, 4));
    return shape;
}

Shape Plug() {
    // The cable leaves at (50, 80), loops down round (38, 82) through (38, 90) to (26, 82) and
    // drops to (26, 90); the body and the cable block are drawn over its start.
    std::vector<Point> cable{{50, 80}};
    AppendArc(cable, {38, 82}, 12, 8, 0, 180);
    cable.push_back({26, 90});
    return {RoundedRect(kDark, 38, 14, 7, 20, 2),   RoundedRect(kDark, 55, 14, 7, 20, 2),
            Stroke(kDark, std::move(cable), 4),     RoundedRect(kBody, 30, 30, 40, 46, 8),
            RoundedRect(kAccent, 38, 44, 24, 5, 2), RoundedRect(kDark, 44, 72, 12, 10, 3)};
}

}  // namespace

// The array is a function-local static, so it is built on the first call, each shape function
// running once, and the language initialises it only once even with concurrent first calls.
// Entries without hue values keep 0 and 360; Apple's 350 plus 110 passes 360, which its note reads
// as red through yellow to green. The index is the enum's value, so entries must stay in
// ProductShape's order, one per enumerator: 52 of each.
const ShapeDrawing& Drawing(ProductShape shape) {
    // In the order of ProductShape.
    static const std::array<ShapeDrawing, kProductShapeCount> drawings = {{
        {"parcel", Parcel()},
        {"dress", Dress()},
        {"shirt", Shirt()},
        {"shoe", Shoe()},
        {"bag", Bag()},
        {"phone", Phone()},
        {"tablet", Tablet()},
        {"cup", Cup()},
        {"bowl", Bowl()},
        {"candy", Candy()},
        {"apple", Apple(), 350, 110},  // red through yellow to green
        {"lipstick", Lipstick(), 320, 60},
        {"bottle", Bottle()},
        {"camera", Camera()},
        {"laptop", Laptop()},
        {"monitor", Monitor()},
        {"headphones", Headphones()},
        {"controller", Controller()},
        {"watch", Watch()},
        {"jewel", Jewel(), 35, 20},  // a golden band
        {"glasses", Glasses()},
        {"book", Book()},
        {"pencil", Pencil(), 30, 30},
        {"guitar", Guitar(), 15, 25},
        {"note", Note()},
        {"car", Car()},
        {"paw", Paw(), 15, 30},
        {"flower", Flower()},
        {"ball", Ball(), 10, 30},
        {"teddy", Teddy(), 20, 20},
        {"baby bottle", BabyBottle()},
        {"wine bottle", WineBottle(), 330, 60},
        {"sofa", Sofa()},
        {"chair", Chair()},
        {"bed", Bed()},
        {"pot", Pot()},
        {"kettle", Kettle()},
        {"fan", Fan()},
        {"hammer", Hammer()},
        {"roller", Roller()},
        {"ticket", Ticket()},
        {"suitcase", Suitcase()},
        {"tent", Tent()},
        {"framed picture", Framed()},
        {"umbrella", Umbrella()},
        {"broom", Broom()},
        {"usb stick", UsbStick()},
        {"first aid", FirstAid(), 350, 20},
        {"cap", Cap()},
        {"coin", Coin(), 38, 16},
        {"chip", Chip()},
        {"plug", Plug()},
    }};
    // ProductShape::Cup, value 7, picks the eighth entry, {"cup", Cup()}; the returned reference
    // points into the static array and stays valid for the rest of the program.
    return drawings[static_cast<std::size_t>(shape)];
}

}  // namespace velmora::server::shapes
