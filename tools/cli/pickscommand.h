#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora::cli {

// velmora-cli picks list [--db FILE]
// velmora-cli picks export --format csv|xlsx|json [--out FILE] [--db FILE]
// Reads the selection list the window keeps (by default in the user's data folder) and never
// changes it. `args` are the words after "picks". 0 on success, 1 when the list cannot be
// read or the export written, 2 for a usage error.
int RunPicksCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
