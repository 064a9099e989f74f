// An update package as it arrives from the download: its signature is checked and it is
// unpacked into an empty folder. Random bytes never carry a valid signature, so the first
// input byte can ask for the archive to be signed with the fuzzer's own key first; either
// way the package is also unpacked, so that the zip reader sees every input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "fuzzsupport.h"
#include "platform/ed25519.h"
#include "update/myupdate.h"
#include "update/packagesignature.h"

using namespace velmora;

namespace {

struct Fixture {
    fuzz::TempFolder folder{"update"};
    platform::Ed25519PrivateKey key = *platform::Ed25519PrivateKey::Generate(nullptr);
    std::string publicKeyHex = platform::HexEncode(key.PublicKey());
    update::PackageStatement statement{"velmora", "1.1", "velmora-1.1"};
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

update::UpdateSettings Settings(const Fixture& f) {
    update::UpdateSettings settings;
    settings.public_key_hex = f.publicKeyHex;
    settings.temp_folder = f.folder.Path();
    settings.script_folder = f.folder.Path();
    // Small caps keep one input from spending seconds on a legitimately large entry.
    settings.max_unpacked_bytes = std::uint64_t{4} << 20;
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)TheFixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Fixture& f = TheFixture();
    f.folder.Empty();
    std::string package(fuzz::AsText(data + 1, size - 1));
    if ((data[0] & 1) != 0) {
        if (std::optional<std::string> signedPackage = update::SignPackageBytes(package, f.statement, f.key, nullptr)) {
            package = std::move(*signedPackage);
        }
    }
    (void)update::ReadPackageStatement(package, nullptr);
    (void)update::PackageProblem(package, f.publicKeyHex, f.statement);

    const std::filesystem::path packagePath = f.folder.Path() / "package.zip";
    const std::filesystem::path destination = f.folder.Path() / "program";
    if (!fuzz::WriteBytes(packagePath, package)) return 0;
    std::error_code ec;
    std::filesystem::create_directory(destination, ec);
    update::TMyUpdate updater(Settings(f));
    (void)updater.VerifyPackage(packagePath);
    (void)updater.UnpackPackage(packagePath, destination);
    return 0;
}
