#include "pictures/pngimage.h"

#include <gtest/gtest.h>

#include "pngdecode.h"

namespace velmora::server {
namespace {

// Byte values chosen so that neighbouring pixels differ by amounts that wrap around 256,
// which the "Sub" filter must carry through exactly, and alpha varies on its own. The
// pictures are packed one after another on one thread, small after large, and again: the
// packing state carried from one picture to the next must change no byte.
TEST(PngImageTest, RoundTripsEveryByteOfRgbAndRgbaPictures) {
    struct Case {
        int width, height, channels;
    };
    for (const Case& c :
         {Case{1, 1, 3}, Case{7, 3, 3}, Case{1, 1, 4}, Case{7, 3, 4}, Case{320, 240, 4}, Case{2, 2, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.channels);
        Image image(c.width, c.height, c.channels);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            image.pixels[i] = static_cast<std::uint8_t>(i * 89 + 201);
        }
        const std::string png = EncodePng(image);
        const auto decoded = testing::DecodePng(png);
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(decoded.pixels, image.pixels);
        EXPECT_EQ(EncodePng(image), png);
    }
}

}  // namespace
}  // namespace velmora::server
