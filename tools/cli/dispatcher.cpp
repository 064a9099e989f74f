#include "commands.h"

#if VELMORA_CLI_HAS_PAGE
#include "pagecommand.h"
#endif

#include <ostream>
#include <string_view>

namespace velmora::cli {

namespace {

struct Command {
    std::string_view name;
    CommandFunction run;
    std::string_view summary;
};

// One line per subcommand.
const Command kCommands[] = {
    {"search", &RunSearchCommand, "one page of affiliate items from the service"},
    {"categories", &RunCategoriesCommand, "item categories from the service"},
#if VELMORA_CLI_HAS_PAGE
    {"page", &RunPageCommand, "render item rows as a result page"},
#endif
};

void WriteUsage(std::ostream& out) {
    out << "usage: velmora-cli COMMAND [OPTIONS]   (velmora-cli COMMAND --help for its options)\n";
    for (const Command& command : kCommands) {
        out << "  " << command.name << std::string(12 - command.name.size(), ' ') << command.summary << '\n';
    }
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << "velmora-cli: no command given\n";
        WriteUsage(err);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        WriteUsage(out);
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        if (command.name == args[0]) {
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()), in, out, err);
        }
    }
    err << "velmora-cli: unknown command \"" << args[0] << "\"\n";
    WriteUsage(err);
    return kExitUsage;
}

}  // namespace velmora::cli
