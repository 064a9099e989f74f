/*
 * Signs a zip archive by replacing its end-record comment with a statement block, and checks such
 * a block. The comment holds the header line, the "product=", "version=" and "name=" lines, then
 * "signature=" and the signature in hex. The signed message is every archive byte through the
 * comment-length field, followed by the header and the three lines. PackageProblem rebuilds that
 * message, verifies it with the public key, and only then compares the statement with the expected
 * one.
 */
#include "update/packagesignature.h"

#include <cstdint>

namespace velmora::update {
namespace {

constexpr std::string_view kHeader = "velmora-package-signature 1\n";
constexpr std::string_view kSignatureKey = "signature=";
constexpr std::size_t kEndRecordBytes = 22;  // the end of central directory record without its comment
// Offset of the comment's two-byte little-endian length within the record.
constexpr std::size_t kCommentLengthAt = 20;
// A 16-bit length caps the comment, so the record can start no earlier than 22 + 65535 bytes from
// the end.
constexpr std::size_t kMaxComment = 0xFFFF;

std::uint16_t ReadU16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The offset of the end record whose comment runs exactly to the end of the bytes. Bytes
// appended after the comment, or a cut-off tail, leave no such record.
std::optional<std::size_t> FindEndRecord(std::string_view archive) {
    if (archive.size() < kEndRecordBytes) return std::nullopt;
    const std::size_t last = archive.size() - kEndRecordBytes;
    const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
    // Scans from the last possible start back to the first, inclusive; the four signature bytes
    // inside a comment are passed over unless their length field reaches exactly the end.
    for (std::size_t at = last + 1; at-- > first;) {
        if (archive.substr(at, 4) == std::string_view("PK\x05\x06", 4) &&
            at + kEndRecordBytes + ReadU16(archive, at + kCommentLengthAt) == archive.size()) {
            return at;
        }
    }
    return std::nullopt;
}

// A value must be non-empty, within kMaxStatementValueBytes and free of CR and LF, since a line
// break would end its line early and shift the fields SplitSigned reads.
std::optional<std::string> ValueProblem(const char* what, const std::string& value) {
    if (value.empty()) return std::string(what) + " is empty";
    if (value.size() > kMaxStatementValueBytes) return std::string(what) + " is too long";
    if (value.find_first_of("\r\n") != std::string::npos) return std::string(what) + " holds a line break";
    return std::nullopt;
}

// e.g. product "p", version "2" and name "x" give the header then
// "product=p\nversion=2\nname=x\n", 55 bytes in all.
std::string StatementText(const PackageStatement& statement) {
    std::string text(kHeader);
    text += "product=" + statement.product + "\n";
    text += "version=" + statement.version + "\n";
    text += "name=" + statement.name + "\n";
    return text;
}

// Its views point into the caller's archive and are valid only while that archive lives.
struct SignedParts {
    std::string_view signedArchive;  // every byte before the comment
    std::string_view statementText;  // the comment up to "signature="
    PackageStatement statement;
    std::string signature;  // 64 raw bytes
};

std::optional<SignedParts> SplitSigned(std::string_view archive, std::string* error) {
    auto fail = [&](const char* reason) -> std::optional<SignedParts> {
        if (error) *error = reason;
        return std::nullopt;
    };
    const auto end = FindEndRecord(archive);
    if (!end) return fail("not a zip archive that ends in its end record (truncated, or bytes after it)");
    SignedParts parts;
    parts.signedArchive = archive.substr(0, *end + kEndRecordBytes);
    std::string_view comment = archive.substr(*end + kEndRecordBytes);
    if (comment.substr(0, kHeader.size()) != kHeader) return fail("the package is not signed");
    std::string_view rest = comment.substr(kHeader.size());
    std::string* fields[] = {&parts.statement.product, &parts.statement.version, &parts.statement.name};
    const char* keys[] = {"product=", "version=", "name="};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view key = keys[i];
        // The three keys must come in this order, each at the start of its line, and each line
        // must end in a newline.
        const std::size_t lineEnd = rest.find('\n');
        if (rest.substr(0, key.size()) != key || lineEnd == std::string_view::npos) {
            return fail("the signature block is malformed");
        }
        *fields[i] = std::string(rest.substr(key.size(), lineEnd - key.size()));
        rest.remove_prefix(lineEnd + 1);
    }
    // The header and the three lines as they stand in the comment: the bytes that follow the
    // archive in the signed message.
    parts.statementText = comment.substr(0, comment.size() - rest.size());
    if (rest.substr(0, kSignatureKey.size()) != kSignatureKey) return fail("the signature block is malformed");
    rest.remove_prefix(kSignatureKey.size());
    // The rest must be exactly the hex of one signature, with nothing after it, not even a
    // newline.
    const auto signature =
        rest.size() == 2 * platform::Ed25519PrivateKey::kSignatureBytes ? platform::HexDecode(rest) : std::nullopt;
    if (!signature) return fail("the signature block is malformed");
    parts.signature = *signature;
    return parts;
}

}  // namespace

std::optional<std::string> SignPackageBytes(std::string_view archive, const PackageStatement& statement,
                                            const platform::Ed25519PrivateKey& key, std::string* error) {
    auto fail = [&](std::string reason) -> std::optional<std::string> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    for (const auto& [what, value] :
         {std::pair{"the product", &statement.product}, std::pair{"the version", &statement.version},
          std::pair{"the name", &statement.name}}) {
        if (auto problem = ValueProblem(what, *value)) return fail(*problem);
    }
    const auto end = FindEndRecord(archive);
    if (!end) return fail("not a zip archive that ends in its end record");
    const std::string text = StatementText(statement);
    // e.g. for the 55-byte text above and a 64-byte signature: 55 + 10 + 128 = 193.
    const std::size_t commentBytes =
        text.size() + kSignatureKey.size() + 2 * platform::Ed25519PrivateKey::kSignatureBytes;
    // Copies up to the old comment-length field, so any earlier comment is dropped, then writes
    // the new length low byte first.
    std::string result(archive.substr(0, *end + kCommentLengthAt));
    result += static_cast<char>(commentBytes & 0xFF);
    result += static_cast<char>((commentBytes >> 8) & 0xFF);
    // Signs the archive through its new length field plus the statement text; "signature=" and the
    // hex lie outside the signed bytes.
    const auto signature = key.Sign(result + text);
    if (!signature) return fail("cannot sign");
    result += text;
    result += kSignatureKey;
    result += platform::HexEncode(*signature);
    return result;
}

// Parses the statement only; it checks no signature.
std::optional<PackageStatement> ReadPackageStatement(std::string_view archive, std::string* error) {
    auto parts = SplitSigned(archive, error);
    if (!parts) return std::nullopt;
    return parts->statement;
}

std::optional<std::string> PackageProblem(std::string_view archive, std::string_view publicKeyHex,
                                          const PackageStatement& expected) {
    // The key must be exactly twice kPublicKeyBytes hex characters, otherwise nothing is checked.
    const auto key = publicKeyHex.size() == 2 * platform::Ed25519PrivateKey::kPublicKeyBytes
                         ? platform::HexDecode(publicKeyHex)
                         : std::nullopt;
    if (!key) return "no valid public key to check the package with";
    std::string error;
    const auto parts = SplitSigned(archive, &error);
    if (!parts) return error;
    // The same message SignPackageBytes signed: signedArchive ends with the length field that
    // counts the whole comment.
    std::string message(parts->signedArchive);
    message += parts->statementText;
    if (!platform::Ed25519Verify(*key, message, parts->signature)) {
        return "the signature does not match: the package was altered or signed with another key";
    }
    // The statement is compared only after the signature holds; the first field that differs is
    // reported.
    const PackageStatement& got = parts->statement;
    if (got.product != expected.product)
        return "signed for product \"" + got.product + "\", not \"" + expected.product + "\"";
    if (got.version != expected.version)
        return "signed as version \"" + got.version + "\", not \"" + expected.version + "\"";
    if (got.name != expected.name) return "signed with name \"" + got.name + "\", not \"" + expected.name + "\"";
    return std::nullopt;
}

}  // namespace velmora::update
