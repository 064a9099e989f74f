#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cmdline {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Sets what every program and subcommand of ours shares on a new app, before its options
// are added: -h/--help, "--name value" and "--name=value", a repeated option keeps its last
// value, a flag takes no value, and no stray words.
void ApplyConventions(CLI::App& app);

// Refuses an empty value ("--db=") as wrong usage, for options where nothing is no answer.
CLI::Validator NonEmpty();

// Parses `args` (the words after the program or subcommand name) into `app`'s options.
// nullopt: the options are set and the command goes on. Otherwise the command is over and
// this is its exit status: the help went to `out` (0), or a one-line reason and the usage
// line went to `err` (2). An option the command does not know is the reason given before
// any other, so that a misspelt option is named rather than the one it failed to give.
std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "NAME VERSION": the program's name and the version all of the project's programs share.
std::string VersionText(std::string_view program);

// For checks made after parsing: writes the reason the way Parse does and answers 2.
int UsageError(const CLI::App& app, std::string_view reason, std::ostream& err);

// One subcommand of a program: its name, a line for the program's help, and what runs it
// with the words after its name.
struct Subcommand {
    std::string name;
    std::string summary;
    std::function<int(const std::vector<std::string>& args)> run;
};

// A program made of subcommands: the first word picks one, which parses the rest itself,
// so each subcommand answers its own --help. Without a known first word the program's own
// help, its version ("velmora-cli 1.0" for --version) or a usage error is given.
int RunSubcommands(CLI::App& program, const std::vector<Subcommand>& commands, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err);

}  // namespace velmora::cmdline
