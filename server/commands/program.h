#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::server {

// velmora-service with its arguments (without the program name): picks the command and
// returns the exit status.
int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::server
