#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::server {

// `velmora-service serve [--db FILE] [--listen HOST:PORT] [--public-url URL] [--threads N]
//  [--stamp-window SECONDS] [--timeout SECONDS]`: loads the catalogue, serves until SIGINT or
// SIGTERM. Returns the process exit code.
int RunServeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::server
