/*
 * Runs RunCli on the words after the program name with the standard streams. Any exception that
 * escapes is reported on the error stream, and the process then exits with kExitFailed.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const int code = velmora::cli::RunCli(args, std::cin, std::cout, std::cerr);
        std::cout.flush();
        return code;
    } catch (const std::exception& e) {
        std::cerr << "velmora-cli: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "velmora-cli: unexpected error\n";
    }
    return velmora::cli::kExitFailed;
}
