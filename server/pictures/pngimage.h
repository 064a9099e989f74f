#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::server {

// An 8-bit picture, rows top to bottom: three bytes a pixel (RGB) for pictures on a ground of
// their own, four (RGBA, alpha not premultiplied) for those laid over the page's background.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;

    Image(int w, int h, int c)
        : width(w), height(h), channels(c), pixels(static_cast<std::size_t>(w) * h * static_cast<std::size_t>(c)) {}
    std::uint8_t* Pixel(int x, int y) { return &pixels[Offset(x, y)]; }
    const std::uint8_t* Pixel(int x, int y) const { return &pixels[Offset(x, y)]; }

private:
    std::size_t Offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * width + x) * static_cast<std::size_t>(channels);
    }
};

// The picture as a PNG file (8-bit truecolour, with alpha when it has four channels, no
// interlace). Empty when zlib fails, which only happens when memory runs out.
std::string EncodePng(const Image& image);

}  // namespace velmora::server
