#include <iostream>
#include <string>
#include <vector>

#include "publishcommand.h"
#include "servecommand.h"

#ifdef VELMORA_HAVE_CATALOGUE
#include "catalogue/catalogue.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << velmora::server::UsageText();
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "serve") return velmora::server::RunServeCommand(args, std::cout, std::cerr);
    if (command == "publish") return velmora::server::RunPublishCommand(args, std::cout, std::cerr);
#ifdef VELMORA_HAVE_CATALOGUE
    if (command == "generate") return velmora::server::catalogue::RunGenerateCommand(args, std::cout, std::cerr);
    if (command == "import") return velmora::server::catalogue::RunImportCommand(args, std::cout, std::cerr);
#endif
    std::cerr << "velmora-service: unknown command " << command << "\n" << velmora::server::UsageText();
    return 2;
}
