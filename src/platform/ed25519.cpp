/*
 * Wraps OpenSSL's EVP interface to make, load, save and use Ed25519 keys. Each Ed25519PrivateKey
 * owns one EVP_PKEY through a unique_ptr whose deleter frees it, so the key can only be moved,
 * never copied. Outside code gets one only from Generate or FromPem, since the constructor that
 * adopts a raw key is private. Failures are reported through OpenSslError, which also empties the
 * thread's error queue, or clear the queue with ERR_clear_error. Verification needs only the raw
 * public-key bytes, not a key object.
 */
#include "platform/ed25519.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>

namespace velmora::platform {
namespace {

// These deleters let unique_ptr free OpenSSL objects on every return path, early failures
// included.
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// The last OpenSSL error of this thread, and the thread's queue left empty, so that a
// failure never leaks into the report of a later, unrelated call.
std::string OpenSslError(const char* what) {
    // ERR_get_error removes one code from the queue and ERR_clear_error drops the rest. A code of
    // zero means nothing was queued, and then only `what` is returned.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string text = what;
    if (code != 0) {
        // ERR_error_string_n cuts the text to fit these 256 bytes and always ends it with a NUL.
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    return text;
}

}  // namespace

// Defined here, where OpenSSL's headers are included, so the header needs only the forward
// declaration of evp_pkey_st.
void Ed25519PrivateKey::Deleter::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

Ed25519PrivateKey::Ed25519PrivateKey(evp_pkey_st* key) : m_key(key) {}
// A move hands the key to the new object and leaves the source holding null.
Ed25519PrivateKey::Ed25519PrivateKey(Ed25519PrivateKey&&) noexcept = default;
Ed25519PrivateKey& Ed25519PrivateKey::operator=(Ed25519PrivateKey&&) noexcept = default;
Ed25519PrivateKey::~Ed25519PrivateKey() = default;

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::Generate(std::string* error) {
    // The null library context and null properties let OpenSSL pick its default implementation of
    // the algorithm.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        if (error) *error = OpenSslError("cannot generate an Ed25519 key");
        return std::nullopt;
    }
    return Ed25519PrivateKey(key);
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::FromPem(std::string_view pem, std::string* error) {
    // BIO_new_mem_buf takes an int length, so longer text is refused here rather than cut short by
    // the cast below.
    if (pem.size() > INT_MAX) {
        if (error) *error = "the key file is too large";
        return std::nullopt;
    }
    // A read-only memory BIO over pem's own bytes. If it cannot be made, key stays null and the
    // check below reports the failure.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // An empty passphrase callback: an encrypted key fails instead of prompting on a terminal.
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
        bio ? PEM_read_bio_PrivateKey(
                  bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
            : nullptr);
    if (!key) {
        if (error) *error = OpenSslError("not a PEM private key");
        return std::nullopt;
    }
    // PEM_read_bio_PrivateKey accepts a private key of any algorithm, so an RSA or EC key would
    // get this far without this check.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        if (error) *error = "the key is not an Ed25519 key";
        return std::nullopt;
    }
    // release passes ownership to the new object, so the unique_ptr here does not free the key.
    return Ed25519PrivateKey(key.release());
}

std::string Ed25519PrivateKey::ToPem() const {
    Bio bio(BIO_new(BIO_s_mem()));
    // With no cipher and no passphrase callback the key is written unencrypted. An empty string
    // means failure.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    char* data = nullptr;
    // The data points into the BIO's own buffer, which is freed along with bio, so it is copied
    // into a string before returning.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string Ed25519PrivateKey::PublicKey() const {
    // length goes in as the buffer size and comes back as the bytes written. Anything but 32
    // counts as failure and gives an empty string.
    std::string bytes(kPublicKeyBytes, '\0');
    std::size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length) != 1 ||
        length != kPublicKeyBytes) {
        ERR_clear_error();
        return {};
    }
    return bytes;
}

std::optional<std::string> Ed25519PrivateKey::Sign(std::string_view message) const {
    MdCtx ctx(EVP_MD_CTX_new());
    std::string signature(kSignatureBytes, '\0');
    std::size_t length = signature.size();
    // Ed25519 signs the message itself in one pass (no separate digest), hence the one-shot
    // call and the null digest.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != kSignatureBytes) {
        ERR_clear_error();
        return std::nullopt;
    }
    return signature;
}

bool Ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // Lengths are checked before any OpenSSL call, so a wrongly sized key or signature is false
    // without touching the library.
    if (publicKey.size() != Ed25519PrivateKey::kPublicKeyBytes ||
        signature.size() != Ed25519PrivateKey::kSignatureBytes) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    // Evaluation stops at the first failure. EVP_DigestVerify returns 1 only for a matching
    // signature; a mismatch (0) and an error (negative) both give false.
    const bool genuine =
        key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    // The queue is cleared on both outcomes, since a rejected signature can leave errors queued.
    ERR_clear_error();
    return genuine;
}

}  // namespace velmora::platform
