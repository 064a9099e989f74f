#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "commands.h"

namespace velmora::cli::testing {

// What one in-process run of velmora-cli returned and printed.
struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs velmora-cli's commands in this process with an empty standard input.
inline CliRun RunInProcess(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.code = RunCli(args, in, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace velmora::cli::testing
