#include "program.h"

#include <exception>

#include "publishcommand.h"
#include "servecommand.h"

#ifdef VELMORA_HAVE_CATALOGUE
#include "catalogue/catalogue.h"
#endif

namespace velmora::server {

namespace {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << UsageText();
        return args.empty() ? 2 : 0;
    }
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "serve") return RunServeCommand(rest, out, err);
    if (command == "publish") return RunPublishCommand(rest, out, err);
#ifdef VELMORA_HAVE_CATALOGUE
    if (command == "generate") return catalogue::RunGenerateCommand(rest, out, err);
    if (command == "import") return catalogue::RunImportCommand(rest, out, err);
#endif
    err << "velmora-service: unknown command " << command << "\n" << UsageText();
    return 2;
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
