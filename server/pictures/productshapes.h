#pragma once

#include <cstdint>
#include <string_view>

#include "pictures/rasterregions.h"

// The product shapes of the demo pictures: one simple, recognisable thing per kind of goods,
// in a 100 x 100 design box with y pointing down, each keeping a margin of about ten units so
// that nothing touches the picture's edge.
namespace velmora::server::shapes {

enum class ProductShape : std::uint8_t {
    Parcel,
    Dress,
    Shirt,
    Shoe,
    Bag,
    Phone,
    Tablet,
    Cup,
    Bowl,
    Candy,
    Apple,
    Lipstick,
    Bottle,
    Camera,
    Laptop,
    Monitor,
    Headphones,
    Controller,
    Watch,
    Jewel,
    Glasses,
    Book,
    Pencil,
    Guitar,
    Note,
    Car,
    Paw,
    Flower,
    Ball,
    Teddy,
    BabyBottle,
    WineBottle,
    Sofa,
    Chair,
    Bed,
    Pot,
    Kettle,
    Fan,
    Hammer,
    Roller,
    Ticket,
    Suitcase,
    Tent,
    FramedPicture,
    Umbrella,
    Broom,
    UsbStick,
    FirstAid,
    Cap,
    Coin,
    Chip,
    Plug,
};
inline constexpr std::size_t kProductShapeCount = static_cast<std::size_t>(ProductShape::Plug) + 1;

// Which of the picture's colours a region takes (after the ground's): the product's own
// colour, a dark and a contrasting one, the ground's colour again (to cut a hole or a notch
// into what lies below) and a near white (screens, faces, labels).
enum Paint { kBody, kDark, kAccent, kHole, kLight };
inline constexpr int kPaintCount = 5;

// A shape and the hues its things come in: some are always roughly one colour (an apple, a
// golden coin), others take any. Hues from hueFrom, hueSpan degrees on.
struct ShapeDrawing {
    std::string_view name;
    raster::Shape shape;
    unsigned hueFrom = 0;
    unsigned hueSpan = 360;
};

// Drawn on first use, then shared.
const ShapeDrawing& Drawing(ProductShape shape);

}  // namespace velmora::server::shapes
