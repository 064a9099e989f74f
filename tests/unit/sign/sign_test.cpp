/*
 * Tests the package signing tool two ways. RunSignTool is called in process with string streams,
 * to check exit codes, standard output and standard error separately. The built program is also
 * run through popen, to check what main() adds. The fixture runs keygen into a temporary directory
 * and zips a small script into pkg.zip, so each fixture test starts with a fresh key pair and an
 * unsigned archive. Sign writes into the archive itself. Verify checks key, product, version and
 * name against it, and accepts velmora when --product is left out.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../../fixtures/tempdir.h"
#include "platform/ed25519.h"
#include "signtool.h"
#include "zipfixtures.h"

namespace velmora::sign {
namespace {

using update::testing::ReadBytes;
using update::testing::WriteBytes;
using velmora::testing::TempDir;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome Tool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    // Runs the tool in process, so out and err capture the two streams separately.
    const int code = RunSignTool(args, out, err);
    return {code, out.str(), err.str()};
}

// The built program, for what main() adds: its exit code and streams.
Outcome Program(const std::string& arguments) {
    // Standard error is merged into the pipe with 2>&1, so out and err of the outcome hold the
    // same combined text.
    const std::string command = std::string(VELMORA_SIGN_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    // The code comes from WEXITSTATUS only for a normal exit; any other status becomes -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output, output};
}

// A key pair made by keygen and a package made by the zip command.
class SignToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Outcome keygen = Tool({"keygen", "--out", Keys().string()});
        ASSERT_EQ(keygen.code, kExitOk) << keygen.err;
        // keygen prints the hex public key followed by one newline; the substr drops that last
        // character.
        m_publicHex = keygen.out.substr(0, keygen.out.size() - 1);
        WriteBytes(m_dir.Path() / "velmora-1.1.bin", "#!/bin/sh\necho new\n");
        // Running zip inside the directory stores the bare file name in the archive, without the
        // temporary path.
        const std::string zip = "cd '" + m_dir.Path().string() + "' && zip -q pkg.zip velmora-1.1.bin";
        ASSERT_EQ(std::system(zip.c_str()), 0);
    }

    std::filesystem::path Keys() const { return m_dir.Path() / "keys"; }
    std::string PrivateKey() const { return (Keys() / kPrivateKeyFile).string(); }
    std::string Package() const { return (m_dir.Path() / "pkg.zip").string(); }

    Outcome SignAs(const std::string& version, const std::string& name, const std::string& product = "velmora") const {
        return Tool(
            {"sign", "--key", PrivateKey(), "--product", product, "--version", version, "--name", name, Package()});
    }
    Outcome VerifyAs(const std::string& key, const std::string& version, const std::string& name) const {
        return Tool({"verify", "--pubkey", key, "--version", version, "--name", name, Package()});
    }

    TempDir m_dir;
    std::string m_publicHex;
};

TEST_F(SignToolTest, KeygenPrintsThePublicKeyAndKeepsThePrivateOneToItsOwner) {
    // An Ed25519 public key is 32 bytes, so its hex text is 64 characters.
    EXPECT_EQ(m_publicHex.size(), 64u);
    EXPECT_TRUE(platform::HexDecode(m_publicHex));
    struct stat info {};
    ASSERT_EQ(stat(PrivateKey().c_str(), &info), 0);
    // Only the owner may read and write the private key file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto key = platform::Ed25519PrivateKey::FromPem(ReadBytes(PrivateKey()), nullptr);
    ASSERT_TRUE(key);
    // The key read back from the PEM file must yield the same public key that keygen printed and
    // wrote beside it.
    EXPECT_EQ(platform::HexEncode(key->PublicKey()), m_publicHex);
    EXPECT_EQ(ReadBytes(Keys() / kPublicKeyFile), m_publicHex + "\n");

    // An existing key is never overwritten.
    const std::string before = ReadBytes(PrivateKey());
    const Outcome again = Tool({"keygen", "--out", Keys().string()});
    // A second keygen into the same directory fails with kExitFailed, not a usage code.
    EXPECT_EQ(again.code, kExitFailed);
    EXPECT_EQ(ReadBytes(PrivateKey()), before);
}

TEST_F(SignToolTest, SignedPackageVerifiesAndStaysAZipArchive) {
    const Outcome sign = SignAs("v1.1", "velmora-1.1");
    ASSERT_EQ(sign.code, kExitOk) << sign.err;
    EXPECT_EQ(VerifyAs(m_publicHex, "v1.1", "velmora-1.1").code, kExitOk);
    // The key file that keygen wrote serves as well as the hex text.
    EXPECT_EQ(VerifyAs((Keys() / kPublicKeyFile).string(), "v1.1", "velmora-1.1").code, kExitOk);
    // unzip -t tests the archive, showing that signing leaves a valid zip.
    const std::string test = "unzip -tq '" + Package() + "' >/dev/null";
    EXPECT_EQ(std::system(test.c_str()), 0);
}

TEST_F(SignToolTest, VerifyRefusesWithTheReason) {
    ASSERT_EQ(SignAs("v1.1", "velmora-1.1").code, kExitOk);
    TempDir other;
    const Outcome otherKeygen = Tool({"keygen", "--out", other.Path().string()});
    ASSERT_EQ(otherKeygen.code, kExitOk);
    // The first 64 characters are the hex key, without the newline.
    const std::string otherHex = otherKeygen.out.substr(0, 64);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* reason;
    };
    // Each case changes one input against the package signed as velmora, v1.1, velmora-1.1. Wrong
    // values fail with kExitFailed. A missing --version, or a --pubkey that is neither hex nor a
    // file, fails with kExitUsage. The reason must appear on standard error.
    const std::vector<Case> cases = {
        {"another version",
         {"--pubkey", m_publicHex, "--version", "v1.2", "--name", "velmora-1.1"},
         kExitFailed,
         "version"},
        {"another name", {"--pubkey", m_publicHex, "--version", "v1.1", "--name", "velmora-1.2"}, kExitFailed, "name"},
        {"another product",
         {"--pubkey", m_publicHex, "--product", "other", "--version", "v1.1", "--name", "velmora-1.1"},
         kExitFailed,
         "product"},
        {"another key",
         {"--pubkey", otherHex, "--version", "v1.1", "--name", "velmora-1.1"},
         kExitFailed,
         "does not match"},
        {"no version", {"--pubkey", m_publicHex, "--name", "velmora-1.1"}, kExitUsage, "--version is required"},
        {"a key that is neither hex nor a file",
         {"--pubkey", "nothing", "--version", "v1.1", "--name", "n"},
         kExitUsage,
         "--pubkey"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"verify"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The package path goes last, after the options.
        args.push_back(Package());
        const Outcome run = Tool(args);
        EXPECT_EQ(run.code, c.code) << c.what;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    }
}

TEST_F(SignToolTest, SignRefusesWhatItCannotSign) {
    WriteBytes(m_dir.Path() / "not-a-key", "hello");
    const std::string archive = ReadBytes(Package());
    // A file that is not a PEM key fails with kExitFailed, not a usage code, even though every
    // required option is given.
    EXPECT_EQ(Tool({"sign", "--key", (m_dir.Path() / "not-a-key").string(), "--product", "velmora", "--version", "v1.1",
                    "--name", "n", Package()})
                  .code,
              kExitFailed);
    // An empty version is refused with kExitFailed.
    EXPECT_EQ(SignAs("", "velmora-1.1").code, kExitFailed);
    // Leaving out --product is a usage error.
    EXPECT_EQ(Tool({"sign", "--key", PrivateKey(), "--version", "v1.1", "--name", "n", Package()}).code, kExitUsage);
    EXPECT_EQ(ReadBytes(Package()), archive);  // nothing was written
    WriteBytes(m_dir.Path() / "not.zip", "not a zip archive");
    // A package that is not a zip archive cannot be signed.
    EXPECT_EQ(Tool({"sign", "--key", PrivateKey(), "--product", "velmora", "--version", "v1.1", "--name", "n",
                    (m_dir.Path() / "not.zip").string()})
                  .code,
              kExitFailed);
}

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    // Each argument is followed by a space; the text only labels failure messages.
    for (const std::string& arg : args) text += arg + " ";
    return text;
}

TEST(SignToolCommandLine, HelpOnEveryCommandGoesToStandardOutput) {
    const struct {
        std::vector<std::string> args;
        const char* usage;
    } cases[] = {
        {{"--help"}, "usage: velmora-sign [OPTIONS] COMMAND\n"},
        {{"help"}, "usage: velmora-sign [OPTIONS] COMMAND\n"},
        {{"keygen", "--help"}, "usage: velmora-sign keygen [OPTIONS]\n"},
        {{"sign", "--help"}, "usage: velmora-sign sign [OPTIONS] package\n"},
        {{"verify", "--pubkey", "k", "-h"}, "usage: velmora-sign verify [OPTIONS] package\n"},
    };
    // Help exits with kExitOk and writes nothing to standard error. This includes -h given after
    // other verify options.
    for (const auto& c : cases) {
        const Outcome run = Tool(c.args);
        EXPECT_EQ(run.code, kExitOk) << Joined(c.args);
        EXPECT_NE(run.out.find(c.usage), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << Joined(c.args);
    }
}

TEST(SignToolCommandLine, AnswersVersion) {
    const Outcome run = Tool({"--version"});
    EXPECT_EQ(run.code, kExitOk);
    // VELMORA_VERSION is a string literal joined to the surrounding text at compile time.
    EXPECT_EQ(run.out, "velmora-sign " VELMORA_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

TEST(SignToolCommandLine, WrongUsageStartsWithAOneLineReason) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "velmora-sign: no command given"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"keygen"}, "velmora-sign keygen: --out is required"},
        {{"keygen", "--out"}, "--out"},
        {{"keygen", "--out", "d", "--force"}, "--force"},
        {{"sign", "--key", "k", "--product", "p", "--version", "v", "--name", "n"}, "package is required"},
        {{"verify", "--pubkey", "k", "--version", "v", "--name", "n", "a.zip", "b.zip"}, "b.zip"},
    };
    for (const auto& c : cases) {
        const Outcome run = Tool(c.args);
        EXPECT_EQ(run.code, kExitUsage) << Joined(c.args);
        EXPECT_EQ(run.out, "") << Joined(c.args);
        // Only the first line is checked; the reason must start with the program name and contain
        // the case's text.
        const std::string reason = run.err.substr(0, run.err.find('\n'));
        EXPECT_TRUE(reason.starts_with("velmora-sign")) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// "--name=value" signs and verifies the same as "--name value".
TEST_F(SignToolTest, BothSpellingsOfAValueMeanTheSame) {
    // Signs with every value in the --name=value spelling.
    const Outcome sign =
        Tool({"sign", "--key=" + PrivateKey(), "--product=velmora", "--version=v1.1", "--name=velmora-1.1", Package()});
    ASSERT_EQ(sign.code, kExitOk) << sign.err;
    const Outcome spaced = VerifyAs(m_publicHex, "v1.1", "velmora-1.1");
    const Outcome joined =
        Tool({"verify", "--pubkey=" + m_publicHex, "--version=v1.1", "--name=velmora-1.1", Package()});
    EXPECT_EQ(spaced.code, kExitOk) << spaced.err;
    EXPECT_EQ(joined.code, kExitOk) << joined.err;
    // Both spellings must also print the same standard output.
    EXPECT_EQ(joined.out, spaced.out);
    const Outcome other =
        Tool({"verify", "--pubkey=" + m_publicHex, "--version=v1.2", "--name=velmora-1.1", Package()});
    EXPECT_EQ(other.code, kExitFailed);
    EXPECT_NE(other.err.find("version"), std::string::npos) << other.err;
}

TEST_F(SignToolTest, TheProgramExitsWithTheVerdict) {
    ASSERT_EQ(SignAs("v1.1", "velmora-1.1").code, kExitOk);
    const std::string args = "--pubkey " + m_publicHex + " --version v1.1 --name velmora-1.1 '" + Package() + "'";
    EXPECT_EQ(Program("verify " + args).code, 0);
    std::string bytes = ReadBytes(Package());
    // Flipping the lowest bit of the middle byte changes the signed content, so verify must refuse
    // it.
    bytes[bytes.size() / 2] ^= 0x01;
    WriteBytes(Package(), bytes);
    const Outcome tampered = Program("verify " + args);
    // The program exits with 0 for a genuine package, 1 for a tampered one and 2 for an unknown
    // command, which RunSignTool answers with kExitUsage.
    EXPECT_EQ(tampered.code, 1);
    EXPECT_NE(tampered.out.find("not genuine"), std::string::npos) << tampered.out;
    EXPECT_EQ(Program("frobnicate").code, 2);
}

}  // namespace
}  // namespace velmora::sign
