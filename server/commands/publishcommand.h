#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::server {

// `velmora-service publish --version V --package NAME --file PACKAGE.zip [--db FILE]
//  [--public-key HEX]`: checks that the package is signed for this product, version and name
// by the key the clients hold, copies it into the releases folder next to the database and
// records it as the latest release, which the check-in then announces (a running service
// included). Returns the process exit code.
int RunPublishCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::server
