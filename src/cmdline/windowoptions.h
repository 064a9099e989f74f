#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cmdline {

// The window's command line (the words after the program name), read before Qt starts so
// that it needs no display. The window's settings are built in, so its own options only
// print and exit: --help and --version. Qt's own options (-platform NAME, -style NAME,
// -reverse, ... with one dash or two) and everything from --webEngineArgs on are Qt's and
// are left to it. Anything else is wrong usage.
// nullopt: start the window. Otherwise the exit status, the text already written.
std::optional<int> ParseWindowArguments(const std::vector<std::string>& args, std::string_view version,
                                        std::ostream& out, std::ostream& err);

}  // namespace velmora::cmdline
