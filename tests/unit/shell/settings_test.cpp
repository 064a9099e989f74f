/*
 * Checks the settings built into the program. Each field of BuiltInSettings must hold the macro of
 * its own kind. The base URLs and the publisher id must have their expected forms. The service
 * paths and the version text are pinned to fixed strings. IsPublisherId is a local checker, with
 * its own test, that walks the id group by group between underscores.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace velmora::shell {
namespace {

// Compares each field with its own macro, so two URLs swapped between fields fail here even though
// both would still pass the form checks below.
TEST(BuiltInSettings, EachSettingInItsOwnField) {
    const Settings settings = BuiltInSettings();
    EXPECT_EQ(settings.service_base_url, VELMORA_SERVICE_BASE_URL);
    EXPECT_EQ(settings.fallback_base_url, VELMORA_FALLBACK_BASE_URL);
    EXPECT_EQ(settings.publisher_id, VELMORA_PUBLISHER_ID);
    EXPECT_EQ(settings.credit_icon_base_url, VELMORA_CREDIT_ICON_BASE_URL);
    EXPECT_EQ(settings.update_public_key, VELMORA_UPDATE_PUBLIC_KEY);
}

bool IsDigits(std::string_view text) {
    // The empty string is rejected, so an empty group between two underscores, as in "mm_1__3",
    // fails.
    if (text.empty()) return false;
    for (char c : text) {
        // The cast to unsigned char keeps std::isdigit defined for bytes above 127.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// "mm_" and three groups of decimal digits joined by "_".
bool IsPublisherId(std::string_view id) {
    if (!id.starts_with("mm_")) return false;
    id.remove_prefix(3);
    for (int group = 0; group < 3; ++group) {
        const std::size_t end = id.find('_');
        // Groups 0 and 1 must end at an underscore and group 2 must not. "mm_1_2" fails at group
        // 1, which finds no underscore left. "mm_1_2_3_4" fails at group 2, which still finds one.
        if ((group < 2) != (end != std::string_view::npos)) return false;
        // For group 2, end is npos, so substr takes the whole remaining text.
        if (!IsDigits(id.substr(0, end))) return false;
        id = group < 2 ? id.substr(end + 1) : std::string_view{};
    }
    return true;
}

TEST(BuiltInSettings, Forms) {
    const Settings settings = BuiltInSettings();
    EXPECT_TRUE(settings.service_base_url.starts_with("http")) << settings.service_base_url;
    EXPECT_TRUE(settings.service_base_url.ends_with("/")) << settings.service_base_url;
    EXPECT_TRUE(settings.fallback_base_url.ends_with("/")) << settings.fallback_base_url;
    EXPECT_TRUE(IsPublisherId(settings.publisher_id)) << settings.publisher_id;
}

TEST(PublisherIdForm, Checker) {
    EXPECT_TRUE(IsPublisherId("mm_10011550_0_0"));
    EXPECT_FALSE(IsPublisherId("mm_1_2"));
    EXPECT_FALSE(IsPublisherId("mm_1_2_3_4"));
    EXPECT_FALSE(IsPublisherId("mm_1__3"));
    EXPECT_FALSE(IsPublisherId("xx_1_2_3"));
}

TEST(ServicePaths, Fixed) {
    EXPECT_STREQ(kCheckInPath, "taobao/I/ok_vm.php");
    EXPECT_STREQ(kItemsPath, "taobao/tbk_items.php");
    EXPECT_STREQ(kItemcatsPath, "taobao/tb_itemcats.php");
    EXPECT_STREQ(kStatisticsPath, "taobao/I/count.html");
    EXPECT_STREQ(kVersionText, "v1.0");
}

}  // namespace
}  // namespace velmora::shell
