#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::server::catalogue {

// Checks the records of an Excel 97-2003 workbook stream before libfreexl reads them.
// libfreexl trusts the lengths written inside records: a record longer than the format
// allows, a second or short dimensions record in a sheet, and a text whose stated length
// runs past its record (a number format, a cell label, a sheet name, a string of the shared
// string table with its continuations) each make it read or allocate far beyond the file.
// Nullopt when the stream is fit to hand over; otherwise why not.
std::optional<std::string> WorkbookRecordProblem(std::string_view workbook);

}  // namespace velmora::server::catalogue
