#include "cmdline/commandline.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace velmora::cmdline {

namespace {

std::shared_ptr<CLI::Formatter> MakeFormatter() {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", "usage");
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->column_width(28);
    return formatter;
}

// How many single-character insertions, deletions and substitutions turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option name a word stands for in CLI11's reading: "--name" or "--name=value" gives
// "--name", "-x..." gives "-x"; other words (values, "-5", "--") give nothing.
std::string OptionNameOf(const std::string& word) {
    if (word.size() > 2 && word.starts_with("--")) {
        return word.substr(0, word.find('='));
    }
    if (word.size() > 1 && word[0] == '-' && word[1] != '-' && !(word[1] >= '0' && word[1] <= '9')) {
        return word.substr(0, 2);
    }
    return {};
}

// The long option of `app` nearest to the unknown long option `name`, when one is close
// enough to be what was meant; else empty.
std::string NearestLongOption(const CLI::App& app, std::string_view name) {
    std::string nearest;
    std::size_t best = 3;  // further than two edits away, a suggestion would be a guess
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& known : option->get_lnames()) {
            if (const std::size_t distance = EditDistance(name.substr(2), known); distance < best) {
                best = distance;
                nearest = "--" + known;
            }
        }
    }
    return nearest;
}

// The reason for the first word that looks like an option `app` does not have; empty when
// every option is known.
std::string UnknownOptionReason(const CLI::App& app, const std::vector<std::string>& args) {
    for (const std::string& word : args) {
        if (word == "--") break;  // what follows is no option
        const std::string name = OptionNameOf(word);
        if (name.empty() || app.get_option_no_throw(name) != nullptr) continue;
        std::string reason = "unknown option \"" + name + "\"";
        if (name.starts_with("--")) {
            if (const std::string nearest = NearestLongOption(app, name); !nearest.empty()) {
                reason += " (did you mean \"" + nearest + "\"?)";
            }
        }
        return reason;
    }
    return {};
}

}  // namespace

std::string VersionText(std::string_view program) { return std::string(program) + " " + VELMORA_VERSION; }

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
        // CLI11 checks for missing options before it looks at unknown ones.
        if (const std::string unknown = UnknownOptionReason(app, args); !unknown.empty()) {
            return UsageError(app, unknown, err);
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
    // The program's own parser only knows --help and --version; its subcommands are listed
    // for the help.
    program.set_version_flag("--version", VersionText(program.get_name()), "Print the version and exit");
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
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
        out << VersionText(program.get_name()) << '\n';
        return kExitOk;
    }
    return UsageError(program, "unknown option \"" + args[0] + "\"", err);
}

}  // namespace velmora::cmdline
