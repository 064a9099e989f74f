/*
 * Checks how the data folder path is chosen from the XDG data variable and the home folder. It
 * also checks that creating the folder gives new folders mode 0700, leaves existing ones as they
 * were, and fails with an Io error on a plain file.
 */
#include "userdata/datafolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../fixtures/tempdir.h"

namespace velmora::userdata {
namespace {

TEST(DataFolder, FollowsTheBaseDirectoryRules) {
    const struct {
        const char* xdg;
        const char* home;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"/data", "/home/u", "/data/velmora"},
        {nullptr, "/home/u", "/home/u/.local/share/velmora"},
        {"", "/home/u", "/home/u/.local/share/velmora"},
        {"relative/data", "/home/u", "/home/u/.local/share/velmora"},  // a relative one is ignored
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative", std::nullopt},
    };
    for (const auto& c : cases) {
        // A null pointer prints as "(unset)", so an unset variable and an empty one can be told
        // apart in a failure message.
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + ", " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(DataFolderFrom(c.xdg, c.home), c.expected);
    }
}

// Returns only the permission bits, or 0 when stat fails, so a folder that was never made fails
// every mode check.
unsigned ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(DataFolder, CreatesMissingFoldersPrivateAndLeavesExistingOnesAlone) {
    velmora::testing::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::filesystem::path folder = dir.Path() / "share" / "velmora";
    ASSERT_TRUE(EnsureFolder(folder));
    EXPECT_EQ(ModeOf(dir.Path() / "share"), 0700u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(dir.Path()), 0755u);
    EXPECT_TRUE(EnsureFolder(folder));  // there already

    dir.Write("file", "x");
    auto notAFolder = EnsureFolder(dir.Path("file"));
    ASSERT_FALSE(notAFolder);
    EXPECT_EQ(notAFolder.error().kind, ErrorKind::Io);
}

}  // namespace
}  // namespace velmora::userdata
