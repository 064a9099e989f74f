#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora::cli {

// Every subcommand has this shape: its arguments (after the subcommand's name), the streams
// to use, and the process exit code as its result: 0 when the operation answered true, 1 when
// it answered false, 2 on wrong usage.
using CommandFunction = int (*)(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                                std::ostream& err);

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// velmora-cli search --base URL --pid PID [--keyword K] [--cid N] ...: one GetItems.
int RunSearchCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// velmora-cli categories --base URL --pid PID [--parent-cid N] [--cids LIST] ...: one GetItemcats.
int RunCategoriesCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// The whole program: `args` are the words after the program name; the first one picks the
// subcommand.
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
