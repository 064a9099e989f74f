/*
 * Builds the top-level program and hands the words to cmdline::RunSubcommands with a table of
 * named handlers; "page" is listed only when VELMORA_CLI_HAS_PAGE is set.
 */
#include "cmdline/commandline.h"
#include "commands.h"
#include "pickscommand.h"

#if VELMORA_CLI_HAS_PAGE
#include "pagecommand.h"
#endif

#include <ostream>

namespace velmora::cli {

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App program{"Runs the catalogue service's operations from the command line.", "velmora-cli"};
    cmdline::ApplyConventions(program);
    program.footer("velmora-cli COMMAND --help lists the options of a command.");
    // Binds a CommandFunction to the caller's streams by reference; the handlers run only inside
    // RunSubcommands, while those streams still exist.
    const auto with = [&in, &out, &err](CommandFunction run) {
        return [run, &in, &out, &err](const std::vector<std::string>& rest) { return run(rest, in, out, err); };
    };
    const std::vector<cmdline::Subcommand> commands = {
        {"search", "One page of affiliate items from the service", with(&RunSearchCommand)},
        {"categories", "Item categories from the service", with(&RunCategoriesCommand)},
#if VELMORA_CLI_HAS_PAGE
        {"page", "Render item rows as a result page", with(&RunPageCommand)},
#endif
        {"picks", "List or export the selection list the window keeps", with(&RunPicksCommand)},
    };
    return cmdline::RunSubcommands(program, commands, args, out, err);
}

}  // namespace velmora::cli
