#include "catalogue/cataloguefile.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::server::catalogue {
namespace {

TEST(DefaultCatalogueFile, ComesFromTheServiceStateFolderOrTheUsersDataFolderNeverTheCurrentOne) {
    const struct {
        CatalogueEnvironment environment;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        // Under systemd the state folder wins over whatever the user's variables say.
        {{"/var/lib/velmora", "/home/u/data", "/home/u"}, "/var/lib/velmora/catalogue.db"},
        {{"/var/lib/velmora", nullptr, nullptr}, "/var/lib/velmora/catalogue.db"},
        // Several StateDirectory= folders arrive joined by colons; the first is ours.
        {{"/var/lib/velmora:/var/lib/other", nullptr, "/home/u"}, "/var/lib/velmora/catalogue.db"},
        // An empty or relative state folder is no folder at all.
        {{"", nullptr, "/home/u"}, "/home/u/.local/share/velmora/catalogue.db"},
        {{"velmora", nullptr, "/home/u"}, "/home/u/.local/share/velmora/catalogue.db"},
        {{":/var/lib/velmora", nullptr, "/home/u"}, "/home/u/.local/share/velmora/catalogue.db"},
        // Otherwise the XDG data folder, as the window's own data.
        {{nullptr, "/home/u/data", "/home/u"}, "/home/u/data/velmora/catalogue.db"},
        {{nullptr, "", "/home/u"}, "/home/u/.local/share/velmora/catalogue.db"},
        {{nullptr, "data", "/home/u"}, "/home/u/.local/share/velmora/catalogue.db"},
        {{nullptr, nullptr, "/home/u"}, "/home/u/.local/share/velmora/catalogue.db"},
        // Nothing names a folder: no default, rather than the current folder.
        {{nullptr, nullptr, nullptr}, std::nullopt},
        {{"", "", ""}, std::nullopt},
        {{nullptr, "data", "home"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto& e = c.environment;
        EXPECT_EQ(DefaultCatalogueFileFrom(e), c.expected)
            << "STATE_DIRECTORY=" << (e.stateDirectory ? e.stateDirectory : "(unset)")
            << " XDG_DATA_HOME=" << (e.xdgDataHome ? e.xdgDataHome : "(unset)")
            << " HOME=" << (e.home ? e.home : "(unset)");
    }
}

}  // namespace
}  // namespace velmora::server::catalogue
