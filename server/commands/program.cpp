#include "commands/program.h"

#include <exception>

#include "cmdline/commandline.h"
#include "commands/publishcommand.h"
#include "commands/servecommand.h"

#ifdef VELMORA_HAVE_CATALOGUE
#include "catalogue/catalogue.h"
#include "commands/storecommands.h"
#endif

namespace velmora::server {

namespace {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App program{"The reference catalogue service of the Velmora client.", "velmora-service"};
    cmdline::ApplyConventions(program);
    program.footer("velmora-service COMMAND --help lists the options of a command.");
    const auto with = [&out, &err](int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&)) {
        return [run, &out, &err](const std::vector<std::string>& rest) { return run(rest, out, err); };
    };
    const std::vector<cmdline::Subcommand> commands = {
        {"serve", "Serve the catalogue over HTTP", with(&RunServeCommand)},
#ifdef VELMORA_HAVE_CATALOGUE
        {"generate", "Write a generated demo catalogue (--db FILE or --store URL)", with(&RunGenerateIntoStore)},
        {"import", "Import a product list into the catalogue (--db FILE or --store URL)", with(&RunImportIntoStore)},
#endif
        {"publish", "Make a signed package the announced release", with(&RunPublishCommand)},
    };
    return cmdline::RunSubcommands(program, commands, args, out, err);
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The commands report the failures they expect themselves; anything else that escapes
    // still ends the program with a line that says why and a failure status, not an abort.
    try {
        return RunCommand(args, out, err);
    } catch (const std::exception& e) {
        err << "velmora-service: " << e.what() << "\n";
    } catch (...) {
        err << "velmora-service: unexpected error\n";
    }
    return 1;
}

}  // namespace velmora::server
