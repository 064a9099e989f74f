#include "statsstore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixturecatalogue.h"

namespace velmora::server {
namespace {

// A database in WAL mode keeps its -wal file while any connection to it is open and
// removes it when the last one closes, so a lingering file shows a handle never closed.
TEST(StatsStore, OpeningAgainClosesTheFormerDatabase) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;
    };
    const std::vector<Case> cases = {
        {"the same file", "a.db", "a.db"},
        {"another file", "a.db", "b.db"},
        {"a file that cannot be opened", "a.db", "missing/b.db"},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        {
            StatsStore stats;
            std::string error;
            ASSERT_TRUE(stats.Open((dir.Path() / c.first).string(), &error)) << c.what << ": " << error;
            stats.Open((dir.Path() / c.second).string(), &error);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "a.db-wal")) << c.what;
    }
}

}  // namespace
}  // namespace velmora::server
