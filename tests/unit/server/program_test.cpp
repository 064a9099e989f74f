#include "program.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogueindex.h"
#include "fixturecatalogue.h"

namespace velmora::server {
namespace {

// What the item step of the index load throws in the case being run.
int g_throwKind = 0;

void ThrowAtItems(std::string_view step) {
    if (step != "items") return;
    if (g_throwKind == 0) throw std::bad_alloc();
    if (g_throwKind == 1) throw std::runtime_error("disk on fire");
    throw 7;
}

TEST(Program, AnErrorThatEscapesACommandIsOneLineAndStatusOne) {
    testing::TempDir dir;
    testing::WriteFixtureDatabase(dir.Path() / "c.db");
    CatalogueIndex::SetLoadStepHook(ThrowAtItems);
    struct Case {
        int kind;
        const char* err;
    };
    const std::vector<Case> cases = {
        {0, "velmora-service: not enough memory to load the catalogue\n"},
        {1, "velmora-service: disk on fire\n"},
        {2, "velmora-service: unexpected error\n"},
    };
    for (const Case& c : cases) {
        g_throwKind = c.kind;
        std::ostringstream out;
        std::ostringstream err;
        int status = -1;
        EXPECT_NO_THROW(
            status = RunProgram({"serve", "--db", (dir.Path() / "c.db").string(), "--listen", "127.0.0.1:0"}, out, err))
            << c.err;
        EXPECT_EQ(status, 1) << c.err;
        EXPECT_EQ(err.str(), c.err);
        EXPECT_EQ(out.str(), "");
    }
    CatalogueIndex::SetLoadStepHook(nullptr);
}

}  // namespace
}  // namespace velmora::server
