/*
 * Provides the update signing tool's three subcommands, which RunSignTool dispatches through
 * cmdline::RunSubcommands with the shared output streams. keygen makes an Ed25519 key pair, writes
 * the private key as PEM to a new owner-only file and the public key as hex, then prints the hex.
 * sign reads that PEM and a zip, signs the zip for the given product, version and name, and
 * rewrites it in place with its old mode. verify takes the public key as hex or from its file and
 * reports whether the zip is signed for the expected statement.
 */
#include "signtool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "cmdline/commandline.h"
#include "platform/ed25519.h"
#include "platform/fileio.h"
#include "update/packagesignature.h"
#include "update/updatesettings.h"

namespace velmora::sign {
namespace {

constexpr std::size_t kMaxKeyFileBytes = std::size_t{64} * 1024;

// A subcommand's parser with the shared conventions.
void Describe(CLI::App& app, const char* description) {
    app.description(description);
    cmdline::ApplyConventions(app);
}

// Creates `path` for the private key: a new file (an existing key is never overwritten),
// readable and writable by its owner alone from the moment it exists.
bool WritePrivateFile(const std::filesystem::path& path, const std::string& text, std::string* error) {
    // O_EXCL refuses an existing file, O_NOFOLLOW refuses a symbolic link at the path, and the
    // 0600 creation mode leaves no moment with wider access.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // The umask can strip bits from the creation mode, so the mode is set again to exactly 0600.
    bool ok = fchmod(fd, 0600) == 0;
    std::string_view rest = text;
    while (ok && !rest.empty()) {
        const ssize_t written = write(fd, rest.data(), rest.size());
        // An interrupted write is retried; a zero or failed write stops the loop as a failure, and
        // a partial write only advances past what was written.
        if (written < 0 && errno == EINTR) continue;
        ok = written > 0;
        if (ok) rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Each call sits to the left of && ok, so fsync and close run even after a failed write, and
    // the descriptor is always closed.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + path.string();
        // The half-written key is removed, so a later keygen into the same folder is not refused
        // by O_EXCL.
        unlink(path.c_str());
    }
    return ok;
}

int Keygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"", "velmora-sign keygen"};
    Describe(app, "Makes a new key pair in DIR and prints the public key.");
    std::filesystem::path dir;
    app.add_option("--out", dir, "The folder for the key files; made when missing")->type_name("DIR")->required();
    if (const auto code = cmdline::Parse(app, args, out, err)) {
        return *code;
    }
    std::error_code ec;
    // Only a folder made here is limited to its owner; an existing folder keeps its permissions,
    // and a failure to set them is ignored.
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
    // The private key is written first: if a key file already exists, the run stops before the
    // public file is replaced.
    if (!WritePrivateFile(privatePath, key->ToPem(), &error) ||
        !platform::WriteFileReplacing(dir / kPublicKeyFile, publicHex + "\n", 0644, &error)) {
        err << "velmora-sign: " << error << "\n";
        return kExitFailed;
    }
    // Notes go to err, and only the hex key goes to out.
    err << "velmora-sign: private key " << privatePath.string() << " (keep it secret), public key "
        << (dir / kPublicKeyFile).string() << "; build the client with -DVELMORA_UPDATE_PUBLIC_KEY=" << publicHex
        << "\n";
    out << publicHex << "\n";
    return kExitOk;
}

int Sign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"", "velmora-sign sign"};
    Describe(app, "Signs PACKAGE.zip in place for a product, version and package name.");
    std::string keyFile;
    update::PackageStatement statement;
    std::filesystem::path package;
    app.add_option("--key", keyFile, "The private key file that keygen wrote")->type_name("FILE")->required();
    app.add_option("--product", statement.product, "The product the package is for")->type_name("P")->required();
    app.add_option("--version", statement.version, "The version it is announced as")->type_name("V")->required();
    app.add_option("--name", statement.name, "The package name it is announced as")->type_name("NAME")->required();
    app.add_option("package", package, "The zip archive to sign")->type_name("PACKAGE.zip")->required();
    if (const auto code = cmdline::Parse(app, args, out, err)) {
        return *code;
    }
    std::string error;
    const auto pem = platform::ReadFileCapped(keyFile, kMaxKeyFileBytes, &error);
    // The key is parsed only when the file was read, and error holds the message of whichever step
    // failed.
    const auto key = pem ? platform::Ed25519PrivateKey::FromPem(*pem, &error) : std::nullopt;
    if (!key) {
        err << "velmora-sign: " << keyFile << ": " << error << "\n";
        return kExitFailed;
    }
    // Archives are read up to the default update settings' max_package_bytes.
    const auto archive = platform::ReadFileCapped(package, update::UpdateSettings{}.max_package_bytes, &error);
    const auto signedArchive = archive ? update::SignPackageBytes(*archive, statement, *key, &error) : std::nullopt;
    if (!signedArchive) {
        err << "velmora-sign: " << package.string() << ": " << error << "\n";
        return kExitFailed;
    }
    std::error_code ec;
    // The signed zip keeps the old file's permission bits; when they cannot be read, 0644 is used.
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
    CLI::App app{"", "velmora-sign verify"};
    Describe(app, "Checks that PACKAGE.zip is signed by KEY for a product, version and package name.");
    std::string publicHex;
    // product starts at the settings' default product; version and name stay empty until their
    // required options fill them.
    update::PackageStatement expected{update::UpdateSettings{}.product, {}, {}};
    std::filesystem::path package;
    app.add_option("--pubkey", publicHex, "The public key in hex, as keygen prints it, or a file holding it")
        ->type_name("KEY")
        ->required();
    app.add_option("--product", expected.product, "The product it must be for (default " + expected.product + ")")
        ->type_name("P");
    app.add_option("--version", expected.version, "The version it must be signed as")->type_name("V")->required();
    app.add_option("--name", expected.name, "The package name it must be signed as")->type_name("NAME")->required();
    app.add_option("package", package, "The zip archive to check")->type_name("PACKAGE.zip")->required();
    if (const auto code = cmdline::Parse(app, args, out, err)) {
        return *code;
    }
    std::string error;
    // A key is text that HexDecode accepts and that is exactly 64 characters long, which is 32
    // bytes; anything else is taken as a path.
    if (!platform::HexDecode(publicHex) || publicHex.size() != 64) {
        // Not a key in hex: then the file that holds one, as keygen writes it.
        auto text = platform::ReadFileCapped(publicHex, kMaxKeyFileBytes, &error);
        if (!text) {
            return cmdline::UsageError(app, "--pubkey is neither 64 hex digits nor a readable key file", err);
        }
        // Trailing line feeds, carriage returns and spaces are dropped, so the newline that keygen
        // writes after the key does not reach the check.
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' '))
            text->pop_back();
        publicHex = *text;
    }
    const auto archive = platform::ReadFileCapped(package, update::UpdateSettings{}.max_package_bytes, &error);
    if (!archive) {
        err << "velmora-sign: " << error << "\n";
        return kExitFailed;
    }
    // A value names why the package is not genuine; no value means it matches the key and the
    // expected statement.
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
    CLI::App program{"", "velmora-sign"};
    Describe(program, "Makes update signing keys, and signs and checks update packages.");
    program.footer("velmora-sign COMMAND --help lists the options of a command.");
    // with turns each subcommand function into a callback on the remaining words that writes to
    // this call's streams.
    const auto with = [&out, &err](int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&)) {
        return [run, &out, &err](const std::vector<std::string>& rest) { return run(rest, out, err); };
    };
    const std::vector<cmdline::Subcommand> commands = {
        {"keygen", "Make a key pair", with(&Keygen)},
        {"sign", "Sign a package", with(&Sign)},
        {"verify", "Check a package's signature", with(&Verify)},
    };
    return cmdline::RunSubcommands(program, commands, args, out, err);
}

}  // namespace velmora::sign
