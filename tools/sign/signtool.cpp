#include "signtool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>

#include "platform/ed25519.h"
#include "platform/fileio.h"
#include "update/packagesignature.h"
#include "update/updatesettings.h"

namespace velmora::sign {
namespace {

constexpr std::size_t kMaxKeyFileBytes = std::size_t{64} * 1024;

std::string Usage() {
    return "usage:\n"
           "  velmora-sign keygen --out DIR\n"
           "  velmora-sign sign --key FILE --product P --version V --name NAME PACKAGE.zip\n"
           "  velmora-sign verify --pubkey KEY [--product P] --version V --name NAME PACKAGE.zip\n"
           "KEY is the public key in hex (as keygen prints it) or a file holding it.\n";
}

// Options "--name value" from `allowed`, and exactly `positional` other words.
struct Parsed {
    std::map<std::string, std::string> options;
    std::vector<std::string> words;
};

std::optional<Parsed> Parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                            std::size_t positional, std::ostream& err) {
    Parsed parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            parsed.words.push_back(arg);
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), arg) == allowed.end()) {
            err << "velmora-sign: unknown option " << arg << "\n" << Usage();
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            err << "velmora-sign: " << arg << " needs a value\n" << Usage();
            return std::nullopt;
        }
        parsed.options[arg] = args[++i];
    }
    if (parsed.words.size() != positional) {
        err << "velmora-sign: wrong number of arguments\n" << Usage();
        return std::nullopt;
    }
    return parsed;
}

bool Require(const Parsed& parsed, const std::vector<std::string>& names, std::ostream& err) {
    for (const std::string& name : names) {
        if (!parsed.options.count(name)) {
            err << "velmora-sign: " << name << " is required\n" << Usage();
            return false;
        }
    }
    return true;
}

// Creates `path` for the private key: a new file (an existing key is never overwritten),
// readable and writable by its owner alone from the moment it exists.
bool WritePrivateFile(const std::filesystem::path& path, const std::string& text, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0;
    std::string_view rest = text;
    while (ok && !rest.empty()) {
        const ssize_t written = write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        ok = written > 0;
        if (ok) rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + path.string();
        unlink(path.c_str());
    }
    return ok;
}

int Keygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto parsed = Parse(args, {"--out"}, 0, err);
    if (!parsed || !Require(*parsed, {"--out"}, err)) return kExitUsage;
    const std::filesystem::path dir = parsed->options.at("--out");
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            err << "velmora-sign: cannot create " << dir.string() << ": " << ec.message() << "\n";
            return kExitFailed;
        }
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    std::string error;
    const auto key = platform::Ed25519PrivateKey::Generate(&error);
    if (!key) {
        err << "velmora-sign: " << error << "\n";
        return kExitFailed;
    }
    const std::string publicHex = platform::HexEncode(key->PublicKey());
    const std::filesystem::path privatePath = dir / kPrivateKeyFile;
    if (!WritePrivateFile(privatePath, key->ToPem(), &error) ||
        !platform::WriteFileReplacing(dir / kPublicKeyFile, publicHex + "\n", 0644, &error)) {
        err << "velmora-sign: " << error << "\n";
        return kExitFailed;
    }
    err << "velmora-sign: private key " << privatePath.string() << " (keep it secret), public key "
        << (dir / kPublicKeyFile).string() << "; build the client with -DVELMORA_UPDATE_PUBLIC_KEY=" << publicHex
        << "\n";
    out << publicHex << "\n";
    return kExitOk;
}

int Sign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto parsed = Parse(args, {"--key", "--product", "--version", "--name"}, 1, err);
    if (!parsed || !Require(*parsed, {"--key", "--product", "--version", "--name"}, err)) return kExitUsage;
    const std::filesystem::path package = parsed->words[0];
    std::string error;
    const auto pem = platform::ReadFileCapped(parsed->options.at("--key"), kMaxKeyFileBytes, &error);
    const auto key = pem ? platform::Ed25519PrivateKey::FromPem(*pem, &error) : std::nullopt;
    if (!key) {
        err << "velmora-sign: " << parsed->options.at("--key") << ": " << error << "\n";
        return kExitFailed;
    }
    const update::PackageStatement statement{parsed->options.at("--product"), parsed->options.at("--version"),
                                             parsed->options.at("--name")};
    const auto archive = platform::ReadFileCapped(package, update::UpdateSettings{}.max_package_bytes, &error);
    const auto signedArchive = archive ? update::SignPackageBytes(*archive, statement, *key, &error) : std::nullopt;
    if (!signedArchive) {
        err << "velmora-sign: " << package.string() << ": " << error << "\n";
        return kExitFailed;
    }
    std::error_code ec;
    const auto mode = std::filesystem::status(package, ec).permissions();
    if (!platform::WriteFileReplacing(package, *signedArchive, ec ? 0644 : static_cast<unsigned>(mode), &error)) {
        err << "velmora-sign: " << error << "\n";
        return kExitFailed;
    }
    out << "signed " << package.string() << ": product " << statement.product << ", version " << statement.version
        << ", name " << statement.name << "\n";
    return kExitOk;
}

int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto parsed = Parse(args, {"--pubkey", "--product", "--version", "--name"}, 1, err);
    if (!parsed || !Require(*parsed, {"--pubkey", "--version", "--name"}, err)) return kExitUsage;
    std::string publicHex = parsed->options.at("--pubkey");
    std::string error;
    if (!platform::HexDecode(publicHex) || publicHex.size() != 64) {
        // Not a key in hex: then the file that holds one, as keygen writes it.
        auto text = platform::ReadFileCapped(publicHex, kMaxKeyFileBytes, &error);
        if (!text) {
            err << "velmora-sign: --pubkey is neither 64 hex digits nor a readable key file\n";
            return kExitUsage;
        }
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' '))
            text->pop_back();
        publicHex = *text;
    }
    const std::filesystem::path package = parsed->words[0];
    const update::PackageStatement expected{
        parsed->options.count("--product") ? parsed->options.at("--product") : update::UpdateSettings{}.product,
        parsed->options.at("--version"), parsed->options.at("--name")};
    const auto archive = platform::ReadFileCapped(package, update::UpdateSettings{}.max_package_bytes, &error);
    if (!archive) {
        err << "velmora-sign: " << error << "\n";
        return kExitFailed;
    }
    if (auto problem = update::PackageProblem(*archive, publicHex, expected)) {
        err << "velmora-sign: " << package.string() << " is not genuine: " << *problem << "\n";
        return kExitFailed;
    }
    out << package.string() << ": genuine, product " << expected.product << ", version " << expected.version
        << ", name " << expected.name << "\n";
    return kExitOk;
}

}  // namespace

int RunSignTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << Usage();
        return kExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "keygen") return Keygen(rest, out, err);
    if (args[0] == "sign") return Sign(rest, out, err);
    if (args[0] == "verify") return Verify(rest, out, err);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << Usage();
        return kExitOk;
    }
    err << "velmora-sign: unknown command " << args[0] << "\n" << Usage();
    return kExitUsage;
}

}  // namespace velmora::sign
