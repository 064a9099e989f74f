#include "service/md5.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "platform/hextext.h"

namespace velmora::service {

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string Md5Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // The digest has no failure path in its callers (a signature or a fingerprint is always
    // produced), and OpenSSL only fails here on allocation; an empty result then makes the
    // request fail at the service rather than crash the program.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) {
        return {};
    }
    return platform::HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

}  // namespace velmora::service
