#include "service/signing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "service/md5.h"

namespace velmora::service {
namespace {

TEST(Md5Hex, MatchesRfc1321TestSuite) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Bytes above 127 are digested as they are: the UTF-8 bytes of U+4E2D.
        {"\xe4\xb8\xad", "aed1dfbc31703955e64806b799b67645"},
        // An embedded zero byte is part of the message, not its end.
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.digest) << "input of " << c.input.size() << " bytes";
    }
}

TEST(PercentEncode, EncodesEveryByteWithTwoUppercaseDigits) {
    struct Case {
        std::string input;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "%61%62%63"},
        {",", "%2C"},
        {"\x05", "%05"},
        {std::string(1, '\0'), "%00"},
        {"\xff", "%FF"},
        {"-_.~ ", "%2D%5F%2E%7E%20"},
        {"\xe6\x89\x8b\xe6\x9c\xba", "%E6%89%8B%E6%9C%BA"},  // 手机: three groups per character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentEncode(c.input), c.encoded);
    }
}

TEST(ReverseText, ReversesBytes) {
    EXPECT_EQ(ReverseText(""), "");
    EXPECT_EQ(ReverseText("1262304000"), "0004032621");
    EXPECT_EQ(ReverseText("-1001"), "1001-");
}

TEST(SignRequest, FollowsTheDocumentedFormula) {
    struct Case {
        const char* pid;
        const char* stamp;
        std::string condition;
    };
    const Case cases[] = {
        {"mm_10011550_0_0", "1262304000", "abc"},
        {"mm_1_2_3", "-1001", ""},
        {"mm_1_2_3", "0",
         "0commissionVolume_desc\xe6\x89\x8b\xe6\x9c\xba"
         "1"},
    };
    for (const Case& c : cases) {
        const std::string stamp = c.stamp;
        const std::string expected =
            Md5Hex(std::string(c.pid) + std::string(stamp.rbegin(), stamp.rend()) + Md5Hex(c.condition) + stamp);
        EXPECT_EQ(SignRequest(c.pid, c.stamp, c.condition), expected) << c.stamp;
    }
}

TEST(SignRequest, KnownVectors) {
    // Worked out by hand with md5sum: md5("mm_10011550_0_0" "0004032621" md5("abc") "1262304000").
    EXPECT_EQ(SignRequest("mm_10011550_0_0", "1262304000", "abc"), "48082d29a5b04445d45535eb8bc99ead");
    // A negative stamp reverses to a text ending in "-"; an empty condition digests zero bytes.
    EXPECT_EQ(SignRequest("mm_1_2_3", "-1001", ""), "95fd8aef0a56db092c045320c1559961");
}

// Sets TZ for one test and restores the previous value, so zone rules can be checked with
// fixed clock readings.
class ScopedTimeZone final {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

TEST(StampAt, ReadsLocalWallClockShiftedByEightHours) {
    using namespace std::chrono;
    struct Case {
        const char* tz;
        milliseconds unixTime;
        std::int32_t stamp;
    };
    const Case cases[] = {
        // 2010-01-01 08:00:00 on the local clock, in three zones.
        {"CST-8", seconds(1262304000), 1262304000},
        {"UTC0", seconds(1262332800), 1262304000},
        {"EST5", seconds(1262350800), 1262304000},
        // The fraction is dropped, never rounded up.
        {"CST-8", seconds(1262304000) + milliseconds(999), 1262304000},
        // Before 08:00 on 1970-01-01 local the stamp is negative...
        {"UTC0", seconds(28799), -1},
        {"UTC0", seconds(0), -28800},
        // ...and truncation is toward zero: the last second before 08:00 gives 0.
        {"UTC0", seconds(28799) + milliseconds(500), 0},
        {"UTC0", milliseconds(-500), -28800},
    };
    for (const Case& c : cases) {
        const ScopedTimeZone zone(c.tz);
        EXPECT_EQ(StampAt(system_clock::time_point(c.unixTime)), c.stamp)
            << c.tz << " at " << c.unixTime.count() << " ms";
    }
}

TEST(RequestStamp, ReadsTheCurrentClock) {
    const ScopedTimeZone zone("CST-8");
    const auto before = StampAt(std::chrono::system_clock::now());
    const auto stamp = RequestStamp();
    const auto after = StampAt(std::chrono::system_clock::now());
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

}  // namespace
}  // namespace velmora::service
