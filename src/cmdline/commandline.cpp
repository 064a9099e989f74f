#include "cmdline/commandline.h"

#include <algorithm>
#include <memory>

namespace velmora::cmdline {

namespace {

std::shared_ptr<CLI::Formatter> MakeFormatter() {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", "usage");
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->column_width(28);
    return formatter;
}

}  // namespace

void ApplyConventions(CLI::App& app) {
    // The option defaults apply to options added later, so this runs before any is added.
    // The last of a repeated option wins, as scripts that append an override expect.
    // A flag given a value ("--url-only=no") is refused rather than read as yes or no.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();
    // The help flag exists before any default is set.
    app.get_help_ptr()->disable_flag_override();
    app.formatter(MakeFormatter());
}

CLI::Validator NonEmpty() {
    return CLI::Validator(
        [](std::string& value) { return value.empty() ? std::string("needs a value") : std::string(); }, "");
}

std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Asking for help or the version is a parse "error" with a success status.
        if (dynamic_cast<const CLI::CallForVersion*>(&e)) {
            out << e.what() << '\n';
            return kExitOk;
        }
        if (e.get_exit_code() == 0) {
            out << app.help();
            return kExitOk;
        }
        return UsageError(app, e.what(), err);
    }
    return std::nullopt;
}

int UsageError(const CLI::App& app, std::string_view reason, std::ostream& err) {
    err << app.get_name() << ": " << reason << '\n' << MakeFormatter()->make_usage(&app, app.get_name());
    return kExitUsage;
}

int RunSubcommands(CLI::App& program, const std::vector<Subcommand>& commands, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err) {
    if (!args.empty()) {
        const auto command =
            std::find_if(commands.begin(), commands.end(), [&](const Subcommand& c) { return c.name == args[0]; });
        if (command != commands.end()) {
            return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    // The program's own parser only knows --help; its subcommands are listed for the help.
    for (const Subcommand& command : commands) {
        program.add_subcommand(command.name, command.summary)->group("Commands");
    }
    program.require_subcommand(1);
    if (args.empty()) {
        return UsageError(program, "no command given", err);
    }
    // The program itself has no option but --help, which wins wherever it stands, as it
    // does for a subcommand. The parser is not asked: it would report the missing command
    // before an unknown option.
    // "help" as a command word is what people try first; it was always accepted.
    const bool wantsHelp = args[0] == "help" || std::any_of(args.begin(), args.end(), [](const std::string& word) {
                               return word == "-h" || word == "--help";
                           });
    if (!args[0].starts_with("-") && args[0] != "help") {
        return UsageError(program, "unknown command \"" + args[0] + "\"", err);
    }
    if (wantsHelp) {
        out << program.help();
        return kExitOk;
    }
    return UsageError(program, "unknown option \"" + args[0] + "\"", err);
}

}  // namespace velmora::cmdline
