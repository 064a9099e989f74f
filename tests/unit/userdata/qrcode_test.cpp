#include "userdata/qrcode.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../../fixtures/tempdir.h"
#include "testsupport.h"

namespace velmora::userdata {
namespace {

// The code as a binary PGM, each module `scale` pixels square, with the quiet zone around it.
std::string Pgm(const QrCode& code, int scale) {
    const int side = (code.size + 2 * kQrQuietZone) * scale;
    std::string image = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            const int x = px / scale - kQrQuietZone;
            const int y = py / scale - kQrQuietZone;
            const bool dark = x >= 0 && y >= 0 && x < code.size && y < code.size && code.Dark(x, y);
            image += static_cast<char>(dark ? 0 : 255);
        }
    }
    return image;
}

std::string LongLink() {
    std::string link = "http://127.0.0.1:8686/click?id=42&pid=mm_10011550_0_0&spm=";
    for (int i = 0; link.size() < 600; ++i) link += "a1z" + std::to_string(i) + ".";
    return link;
}

// Decoded back by zbar, a decoder that shares nothing with the encoder: the bytes come back.
TEST(QrCode, ZbarReadsBackTheBytes) {
    if (!testing::ProgramOnPath("zbarimg"))
        GTEST_SKIP() << "zbarimg is missing: scripts/install-deps installs zbar-tools";
    velmora::testing::TempDir dir;
    const std::string texts[] = {
        "http://127.0.0.1:8686/click?id=42&pid=mm_10011550_0_0", LongLink(),
        "手机壳 防摔 透明\n价格：¥12.30\n购买链接：http://127.0.0.1:8686/click?id=42",
        std::string(2331, 'q'),  // the most that fits in byte mode at level M
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60) + " (" + std::to_string(text.size()) + " bytes)");
        auto code = EncodeQrCode(text);
        ASSERT_TRUE(code) << code.error().message;
        ASSERT_EQ(code->modules.size(), static_cast<std::size_t>(code->size) * code->size);
        dir.Write("code.pgm", Pgm(code.value(), 3));
        // --raw: the symbol's bytes as they are, without zbar's guess at their character set.
        auto run = testing::RunProgram({"zbarimg", "--raw", "-q", "--nodbus", dir.Path("code.pgm").string()});
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->exitCode, 0);
        EXPECT_EQ(run->out, text + "\n");
    }
}

TEST(QrCode, UsesTheSmallestVersionAtLevelM) {
    // 100 bytes need version 6 (41 modules) at level M; level L would fit them in version 5
    // (37), level Q only in version 8 (49).
    auto code = EncodeQrCode(std::string(100, 'x'));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size, 41);
    code = EncodeQrCode("x");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size, 21);
}

TEST(QrCode, RefusesNothingAndTooMuch) {
    for (const std::string& text : {std::string(), std::string(2332, 'q'), std::string(100000, 'q')}) {
        auto code = EncodeQrCode(text);
        ASSERT_FALSE(code) << text.size();
        EXPECT_EQ(code.error().kind, ErrorKind::Invalid);
    }
}

}  // namespace
}  // namespace velmora::userdata
