#pragma once

#include <cstdint>
#include <string>

namespace velmora::server {

// A product picture as a PNG file: a coloured product shape (parcel, bag, bottle, shirt or
// phone) on a tinted ground, `size` pixels square. Same item, same picture. Raster rather
// than vector on purpose: a result page shows forty new pictures per search, and the web
// engine decodes a small PNG far faster than it renders an SVG.
std::string ProductPicturePng(std::int64_t numIid, int size);

}  // namespace velmora::server
