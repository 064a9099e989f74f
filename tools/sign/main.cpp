/*
 * Runs the signing tool on the words after the program name; any exception that escapes it is
 * printed and ends the run with kExitFailed.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "signtool.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const int code = velmora::sign::RunSignTool(args, std::cout, std::cerr);
        std::cout.flush();
        return code;
    } catch (const std::exception& e) {
        std::cerr << "velmora-sign: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "velmora-sign: unexpected error\n";
    }
    return velmora::sign::kExitFailed;
}
