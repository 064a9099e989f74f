/*
 * Exercises NotifyServiceManager, which sends a message to the address it is given. It answers
 * std::nullopt when the message is delivered or when the address is null, and otherwise a
 * non-empty reason.
 */
#include "commands/servicemanagernotice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakenotifysocket.h"
#include "fixturecatalogue.h"

namespace velmora::server {
namespace {

using namespace std::chrono_literals;

TEST(ServiceManagerNotice, ReachesASocketByPathAndInTheAbstractNamespace) {
    velmora::testing::TempDir dir;
    // One address is a filesystem path and one a name starting with '@' for the abstract
    // namespace. The process id keeps that name apart from other test processes running at the
    // same time.
    const std::string addresses[] = {
        (dir.Path() / "notify").string(),
        "@velmora-test-notify-" + std::to_string(::getpid()),
    };
    for (const std::string& address : addresses) {
        testing::FakeNotifySocket manager(address);
        ASSERT_TRUE(manager.Bound()) << address;
        EXPECT_EQ(NotifyServiceManager(address.c_str(), "READY=1\nSTATUS=listening"), std::nullopt) << address;
        // The manager must receive the exact bytes sent, newline included.
        EXPECT_EQ(manager.Receive(5s), "READY=1\nSTATUS=listening") << address;
    }
}

TEST(ServiceManagerNotice, WithoutAManagerThereIsNobodyToTell) {
    EXPECT_EQ(NotifyServiceManager(nullptr, "READY=1"), std::nullopt);
}

TEST(ServiceManagerNotice, AnAddressThatCannotBeReachedIsAReason) {
    velmora::testing::TempDir dir;
    const std::string cases[] = {
        "",
        "run/notify",                              // relative
        (dir.Path() / "nobody-listens").string(),  // no socket there
        "/" + std::string(200, 'x'),               // longer than a unix address holds
    };
    for (const std::string& address : cases) {
        const auto problem = NotifyServiceManager(address.c_str(), "READY=1");
        ASSERT_TRUE(problem.has_value()) << address;
        EXPECT_FALSE(problem->empty()) << address;
    }
}

}  // namespace
}  // namespace velmora::server
