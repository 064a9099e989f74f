/*
 * Runs the publish command in process against a RunningService test instance, then checks through
 * a client check-in and an HTTP download what a client would see. PublishTest owns the service, a
 * fresh Ed25519 key and a counter for upload file names. Publish puts --db for the service's
 * database and --public-key with the key's hex public half in front of each case's arguments.
 * Refusals must give status 1 for packages that fail the signature check or a missing database,
 * and status 2 for bad arguments. Nothing refused is ever announced or stored. The last test runs
 * the built program without --public-key, so the key compiled into the build is the one used.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "commands/publishcommand.h"
#include "platform/ed25519.h"
#include "platform/httpclient.h"
#include "runningservice.h"
#include "update/checkin.h"
#include "update/packagesignature.h"
#include "zipfixtures.h"

namespace velmora::server {
namespace {

using testing::RunningService;
using update::testing::BuildZip;
using update::testing::ReadBytes;
using update::testing::WriteBytes;

// Passed as the pid on every check-in.
constexpr const char* kPid = "mm_10011550_0_0";

// Builds a zip with one executable entry named after the package (mode 0100755: a regular file,
// rwxr-xr-x). The signature covers the product "velmora", the version and the name, so publish
// arguments that differ in version or name fail the check.
std::string SignedPackage(const platform::Ed25519PrivateKey& key, const std::string& version, const std::string& name) {
    const std::string archive = BuildZip({{name + ".bin", "#!/bin/sh\n", 0100755}});
    return *update::SignPackageBytes(archive, {"velmora", version, name}, key, nullptr);
}

// The service and the check-in that the client makes against it.
class PublishTest : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT, so a failed check-in still returns a default SOFT_INFO and
    // the caller's comparisons show the difference.
    update::SOFT_INFO CheckIn() const {
        update::SOFT_INFO info;
        EXPECT_TRUE(update::TOK().CheckIn(m_service.BaseUrl() + "taobao/I/ok_vm.php", kPid, info));
        return info;
    }

    int Publish(std::vector<std::string> args, std::string* err = nullptr) const {
        std::vector<std::string> all{"--db", m_service.DatabasePath().string(), "--public-key", KeyHex()};
        all.insert(all.end(), args.begin(), args.end());
        std::ostringstream out;
        std::ostringstream errors;
        // Options placed later in `args` come after the fixture's own, for example the "no
        // database" case's second --db.
        const int code = RunPublishCommand(all, out, errors);
        if (err) *err = errors.str();
        return code;
    }

    // Each upload in a file of its own, so a table of cases can hold several.
    std::string Upload(const std::string& bytes) {
        // Pre-increment names the files upload-1.zip, upload-2.zip and so on, in the service's
        // folder. The counter is a fixture member, so each test starts again at 1.
        const auto path = m_service.Folder() / ("upload-" + std::to_string(++m_uploads) + ".zip");
        WriteBytes(path, bytes);
        return path.string();
    }

    std::string KeyHex() const { return platform::HexEncode(m_key.PublicKey()); }

    RunningService m_service;
    int m_uploads = 0;
    // A new key for every test; the command is told to trust it through --public-key.
    platform::Ed25519PrivateKey m_key = *platform::Ed25519PrivateKey::Generate(nullptr);
};

TEST_F(PublishTest, PublishedPackageIsAnnouncedAndServed) {
    // An empty version means nothing has been announced yet.
    EXPECT_EQ(CheckIn().version, "");
    const std::string package = SignedPackage(m_key, "v1.1", "velmora-1.1");
    std::string err;
    ASSERT_EQ(Publish({"--version", "v1.1", "--package", "velmora-1.1", "--file", Upload(package)}, &err), 0) << err;

    const update::SOFT_INFO info = CheckIn();
    EXPECT_EQ(info.version, "v1.1");
    EXPECT_EQ(info.package_name, "velmora-1.1");
    // The download URL is the base, then "releases/", then the package name.
    EXPECT_EQ(info.download_url, m_service.BaseUrl() + "releases/velmora-1.1");
    platform::HttpClient http;
    const auto download = http.Get(info.download_url);
    ASSERT_TRUE(download.ok()) << download.detail;
    // The served bytes must be exactly the signed package.
    EXPECT_EQ(download.body, package);

    // A later release is the one announced.
    ASSERT_EQ(Publish({"--version", "v1.2", "--package", "velmora-1.2", "--file",
                       Upload(SignedPackage(m_key, "v1.2", "velmora-1.2"))}),
              0);
    EXPECT_EQ(CheckIn().version, "v1.2");
}

TEST_F(PublishTest, RefusesWhatTheClientWouldRefuse) {
    const auto otherKey = platform::Ed25519PrivateKey::Generate(nullptr);
    const std::string genuine = SignedPackage(m_key, "v1.1", "velmora-1.1");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
    };
    // Upload runs while the table is built, so every file exists before the first case runs. The
    // case with a folder in its name and the case whose version contains a quote are argument
    // errors (status 2). The signature failures are status 1.
    const std::vector<Case> cases = {
        {"signed as another version", {"--version", "v1.2", "--package", "velmora-1.1", "--file", Upload(genuine)}, 1},
        {"signed under another name", {"--version", "v1.1", "--package", "velmora-1.2", "--file", Upload(genuine)}, 1},
        {"signed with another key",
         {"--version", "v1.1", "--package", "velmora-1.1", "--file",
          Upload(SignedPackage(*otherKey, "v1.1", "velmora-1.1"))},
         1},
        {"unsigned",
         {"--version", "v1.1", "--package", "velmora-1.1", "--file",
          Upload(BuildZip({{"velmora-1.1.bin", "x", 0100755}}))},
         1},
        {"a name with a folder", {"--version", "v1.1", "--package", "../velmora-1.1", "--file", Upload(genuine)}, 2},
        {"a version the check-in cannot carry",
         {"--version", "v1'1", "--package", "velmora-1.1", "--file", Upload(genuine)},
         2},
        {"no file", {"--version", "v1.1", "--package", "velmora-1.1"}, 2},
        {"no database",
         {"--version", "v1.1", "--package", "velmora-1.1", "--file", Upload(genuine), "--db",
          (m_service.Folder() / "missing.db").string()},
         1},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(Publish(c.args, &err), c.code) << c.what << ": " << err;
        EXPECT_FALSE(err.empty()) << c.what;
    }
    // After all refusals, the check-in still equals an empty SOFT_INFO and no release file exists.
    EXPECT_EQ(CheckIn(), update::SOFT_INFO{});
    EXPECT_FALSE(std::filesystem::exists(m_service.Folder() / "releases" / "velmora-1.1"));
}

TEST_F(PublishTest, TheBuiltServiceChecksAgainstTheBuildsOwnKey) {
    const std::string devKey = VELMORA_UPDATE_DEV_KEY;
    // VELMORA_UPDATE_DEV_KEY is the path of a PEM private key; when it is empty, the test skips.
    if (devKey.empty()) GTEST_SKIP() << "this build names its update key; its private key is not here";
    const auto key = platform::Ed25519PrivateKey::FromPem(ReadBytes(devKey), nullptr);
    ASSERT_TRUE(key);
    const std::string file = Upload(SignedPackage(*key, "v2.0", "velmora-2.0"));
    // Runs through the shell with single-quoted paths and no --public-key. 2>&1 folds the error
    // text into the output shown on failure.
    const std::string command = std::string(VELMORA_SERVICE_PATH) + " publish --db '" +
                                m_service.DatabasePath().string() + "' --version v2.0 --package velmora-2.0 --file '" +
                                file + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    // The program must exit normally with status 0; a death by signal fails the test.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(CheckIn().version, "v2.0");
}

}  // namespace
}  // namespace velmora::server
