#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora::sign {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed, or the package is not genuine
inline constexpr int kExitUsage = 2;

// The file names that `keygen` writes into its folder.
inline constexpr const char* kPrivateKeyFile = "velmora-update.key";
inline constexpr const char* kPublicKeyFile = "velmora-update.pub";

// velmora-sign keygen --out DIR
// velmora-sign sign --key FILE --product P --version V --name NAME PACKAGE.zip
// velmora-sign verify --pubkey KEY [--product P] --version V --name NAME PACKAGE.zip
// `args` are the words after the program name; the result is the exit code.
int RunSignTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::sign
