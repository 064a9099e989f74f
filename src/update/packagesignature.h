#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ed25519.h"

namespace velmora::update {

// What a package is published as. The publisher signs it together with the archive, so a
// genuine package cannot be passed off as another product, another version or another name.
struct PackageStatement {
    std::string product;
    std::string version;
    std::string name;
    bool operator==(const PackageStatement&) const = default;
};

// A signed package is a zip archive whose comment is the signature block
//
//   velmora-package-signature 1\n
//   product=P\n
//   version=V\n
//   name=N\n
//   signature=<128 hex digits>
//
// with nothing after it. The Ed25519 signature covers every byte of the archive before the
// comment (the end record included, so the comment's length is fixed by it) followed by the
// block up to "signature=". Zip readers ignore the comment, so the archive unpacks as before.

// Statement values must be non-empty, at most this long, and free of CR and LF.
inline constexpr std::size_t kMaxStatementValueBytes = 255;

// The archive with its comment replaced by the signature block, or nullopt with a reason.
// The archive must end in its end record (any earlier comment is dropped).
std::optional<std::string> SignPackageBytes(std::string_view archive, const PackageStatement& statement,
                                            const platform::Ed25519PrivateKey& key, std::string* error);

// The statement a signed archive carries, whatever its signature; nullopt with a reason
// when the archive does not end in a well-formed signature block.
std::optional<PackageStatement> ReadPackageStatement(std::string_view archive, std::string* error);

// Nullopt when `archive` is signed by the key `publicKeyHex` (64 hex digits) and states
// exactly `expected`; otherwise why it is not genuine.
std::optional<std::string> PackageProblem(std::string_view archive, std::string_view publicKeyHex,
                                          const PackageStatement& expected);

}  // namespace velmora::update
