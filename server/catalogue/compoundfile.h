#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::server::catalogue {

// Checks the container of an Excel 97-2003 workbook (a compound file) before libfreexl reads
// it. libfreexl takes the length of each directory entry's name from the file and converts
// that many bytes out of the 128-byte entry, so a name longer than the entry's 64-byte field
// makes it read whatever lies beyond on its stack. Every entry of the directory is checked
// for that, and a directory chain that leaves the file or loops is refused as well. The
// records of the workbook stream are then checked (see workbookrecords.h).
// Nullopt when the container is fit to hand over; otherwise why not.
std::optional<std::string> CompoundFileProblem(std::string_view bytes);

}  // namespace velmora::server::catalogue
