#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hextext.h"  // HexEncode and HexDecode, the form keys and signatures are shown in

// OpenSSL's key type, declared here so that callers need no OpenSSL header.
struct evp_pkey_st;

namespace velmora::platform {

// An Ed25519 private key held by OpenSSL. Keys are stored as PEM (PKCS #8), the form that
// `openssl genpkey -algorithm ed25519` writes, so a key made by either tool serves the other.
class Ed25519PrivateKey final {
public:
    static constexpr std::size_t kPublicKeyBytes = 32;
    static constexpr std::size_t kSignatureBytes = 64;

    static std::optional<Ed25519PrivateKey> Generate(std::string* error);
    // Nullopt, with a reason, for text that is not a PEM private key of type Ed25519.
    static std::optional<Ed25519PrivateKey> FromPem(std::string_view pem, std::string* error);

    Ed25519PrivateKey(Ed25519PrivateKey&&) noexcept;
    Ed25519PrivateKey& operator=(Ed25519PrivateKey&&) noexcept;
    ~Ed25519PrivateKey();

    std::string ToPem() const;
    std::string PublicKey() const;  // the 32 raw bytes
    // The 64-byte signature of `message`; nullopt when OpenSSL fails.
    std::optional<std::string> Sign(std::string_view message) const;

private:
    struct Deleter {
        void operator()(evp_pkey_st* key) const;
    };
    explicit Ed25519PrivateKey(evp_pkey_st* key);

    std::unique_ptr<evp_pkey_st, Deleter> m_key;
};

// True when `signature` (64 bytes) is the signature of `message` by the holder of
// `publicKey` (32 raw bytes). Any malformed input is simply false.
bool Ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace velmora::platform
