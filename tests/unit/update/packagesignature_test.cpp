/*
 * Checks that SignPackageBytes turns a zip archive into a signed package that PackageProblem
 * accepts only with the matching public key and the same product, version and name.
 * ReadPackageStatement must read that statement back. Each test starts from one package built by
 * SignedPackage with a single process-wide key, then alters the bytes, the key or the expected
 * statement and expects a refusal, mostly with a reason that names the check. The signed bytes
 * must also still open as an ordinary zip archive.
 */
#include "update/packagesignature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixturecatalogue.h"
#include "platform/ed25519.h"
#include "platform/ziparchive.h"
#include "zipfixtures.h"

namespace velmora::update {
namespace {

using testing::BuildZip;

// Generated on first use and kept for the whole test run, so every package and KeyHex agree on one
// key.
const platform::Ed25519PrivateKey& Key() {
    static const auto key = platform::Ed25519PrivateKey::Generate(nullptr);
    return *key;
}

std::string KeyHex() { return platform::HexEncode(Key().PublicKey()); }

const PackageStatement kStatement{"velmora", "v1.1", "velmora-1.1"};

std::string SignedPackage() {
    const std::string archive = BuildZip({{"velmora-1.1.bin", "#!/bin/sh\necho new\n", 0100755}});
    // The null pointer asks for no error text; a failure throws so that no test goes on without a
    // package.
    auto signedArchive = SignPackageBytes(archive, kStatement, Key(), nullptr);
    if (!signedArchive) throw std::runtime_error("cannot sign");
    return *signedArchive;
}

TEST(PackageSignature, SignedPackageIsGenuineAndStillAnArchive) {
    const std::string package = SignedPackage();
    EXPECT_EQ(PackageProblem(package, KeyHex(), kStatement), std::nullopt);
    const auto statement = ReadPackageStatement(package, nullptr);
    ASSERT_TRUE(statement);
    EXPECT_EQ(*statement, kStatement);

    server::testing::TempDir dir;
    testing::WriteBytes(dir.Path() / "p.zip", package);
    platform::ZipArchive archive;
    std::string error;
    ASSERT_TRUE(archive.Open(dir.Path() / "p.zip", &error)) << error;
    // ReadEntry hands the first entry over in chunks; appending each one and returning true keeps
    // reading to the end.
    std::string content;
    ASSERT_TRUE(archive.ReadEntry(
        0, 1000,
        [&](std::string_view bytes) {
            content += bytes;
            return true;
        },
        &error));
    EXPECT_EQ(content, "#!/bin/sh\necho new\n");
}

TEST(PackageSignature, EverySingleByteChangeIsRefused) {
    const std::string package = SignedPackage();
    // Flipping the lowest bit at each position in turn means that no byte of the package may
    // change and still pass, whether it is archive data, statement or signature.
    for (std::size_t at = 0; at < package.size(); ++at) {
        std::string altered = package;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        EXPECT_NE(PackageProblem(altered, KeyHex(), kStatement), std::nullopt) << "byte " << at;
    }
}

TEST(PackageSignature, EveryTruncationIsRefused) {
    const std::string package = SignedPackage();
    // Every proper prefix must fail, from the empty string up to one byte short.
    for (std::size_t length = 0; length < package.size(); ++length) {
        EXPECT_NE(PackageProblem(package.substr(0, length), KeyHex(), kStatement), std::nullopt) << length;
    }
}

TEST(PackageSignature, RefusalsSayWhy) {
    const std::string package = SignedPackage();
    const auto otherKey = platform::Ed25519PrivateKey::Generate(nullptr);
    const std::string unsignedArchive = BuildZip({{"velmora-1.1.bin", "x", 0100755}});
    // Position of the last end record, so the copied-record case can append everything from there
    // onward.
    const std::size_t endRecord = package.rfind(std::string("PK\x05\x06", 4));
    struct Case {
        const char* what;
        std::string archive;
        std::string key;
        PackageStatement expected;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"unsigned", unsignedArchive, KeyHex(), kStatement, "not signed"},
        {"another key", package, platform::HexEncode(otherKey->PublicKey()), kStatement, "does not match"},
        {"another product", package, KeyHex(), {"other", "v1.1", "velmora-1.1"}, "product"},
        {"another version", package, KeyHex(), {"velmora", "v1.2", "velmora-1.1"}, "version"},
        {"another name", package, KeyHex(), {"velmora", "v1.1", "velmora-1.2"}, "name"},
        {"a byte after the comment", package + "\n", KeyHex(), kStatement, "end record"},
        // A second end record that claims the whole tail as its comment.
        {"a copied end record after the comment", package + package.substr(endRecord), KeyHex(), kStatement,
         "does not match"},
        {"no key", package, "", kStatement, "public key"},
        {"a key that is not hex", package, std::string(64, 'z'), kStatement, "public key"},
        {"not an archive", "hello", KeyHex(), kStatement, "end record"},
    };
    // Each reason is matched as a substring of the refusal, so the wording around it may change
    // but the check that refuses must not.
    for (const Case& c : cases) {
        const auto problem = PackageProblem(c.archive, c.key, c.expected);
        ASSERT_NE(problem, std::nullopt) << c.what;
        EXPECT_NE(problem->find(c.reason), std::string::npos) << c.what << ": " << *problem;
    }
}

TEST(PackageSignature, ResigningReplacesTheSignature) {
    // Re-signing under another version must give a package that is genuine only as that one.
    const PackageStatement next{"velmora", "v1.2", "velmora-1.2"};
    // SignedPackage is already signed, so this signs a signed package again under a second
    // statement.
    const auto resigned = SignPackageBytes(SignedPackage(), next, Key(), nullptr);
    ASSERT_TRUE(resigned);
    EXPECT_EQ(PackageProblem(*resigned, KeyHex(), next), std::nullopt);
    EXPECT_NE(PackageProblem(*resigned, KeyHex(), kStatement), std::nullopt);
}

TEST(PackageSignature, StatementsThatCannotBeCarriedAreNotSigned) {
    const std::string archive = BuildZip({{"a.txt", "x", 0100644}});
    // Each of these is refused before signing, with an error: an empty version, an empty product,
    // a newline inside the version and a 256-character name.
    for (const PackageStatement& statement :
         {PackageStatement{"velmora", "", "n"}, PackageStatement{"", "v", "n"},
          PackageStatement{"velmora", "v1\n.1", "n"}, PackageStatement{"velmora", "v", std::string(256, 'n')}}) {
        std::string error;
        EXPECT_FALSE(SignPackageBytes(archive, statement, Key(), &error)) << statement.version;
        EXPECT_FALSE(error.empty());
    }
    // Bytes that are not an archive fail even when no error text is asked for.
    EXPECT_FALSE(SignPackageBytes("not a zip", kStatement, Key(), nullptr));
}

}  // namespace
}  // namespace velmora::update
