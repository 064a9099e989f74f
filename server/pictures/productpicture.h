#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::server {

// A product picture as a PNG file, `size` pixels square: one simple shape for what is sold
// under the top-level category `topCid` (a dress, a phone, a cup of tea, a shoe ...) in a
// colour of the item's own, on a pale tint of it. Same item, same picture. Raster rather
// than vector on purpose: a result page shows forty new pictures per search, and the web
// engine decodes a small PNG far faster than it renders an SVG.
std::string ProductPicturePng(std::int64_t topCid, std::int64_t numIid, int size);

// What items of the top-level category `topCid` are drawn as ("dress", "phone", "cup" ...);
// "parcel" for a category without a shape of its own.
std::string_view ProductShapeName(std::int64_t topCid);

}  // namespace velmora::server
