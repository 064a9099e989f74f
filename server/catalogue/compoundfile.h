#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::server::catalogue {

// Checks the container of an Excel 97-2003 workbook (a compound file). A directory entry's
// name longer than the entry's 64-byte field, a stream larger than the file, and a chain
// that leaves the file or loops are refused. The records of the workbook stream are then
// checked (see workbookrecords.h). These checks were made for libfreexl, which read past its
// buffers on such files; the importer's own reader no longer needs them to be safe, and
// keeps them as the rules of what it accepts.
// Nullopt when the container is fit to read, with its workbook stream in `workbook` (empty
// when it has none); otherwise why not.
std::optional<std::string> ExtractWorkbook(std::string_view bytes, std::string* workbook);
std::optional<std::string> CompoundFileProblem(std::string_view bytes);

}  // namespace velmora::server::catalogue
