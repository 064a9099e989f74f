#include <iostream>
#include <string>
#include <vector>

#include "commands/program.h"

int main(int argc, char** argv) {
    return velmora::server::RunProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
