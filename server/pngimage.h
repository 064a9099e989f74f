#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::server {

// An 8-bit RGB picture, rows top to bottom, three bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3) {}
    std::uint8_t* Pixel(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
    const std::uint8_t* Pixel(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// The picture as a PNG file (8-bit truecolour, no interlace). Empty when zlib fails, which
// only happens when memory runs out.
std::string EncodePng(const RgbImage& image);

}  // namespace velmora::server
