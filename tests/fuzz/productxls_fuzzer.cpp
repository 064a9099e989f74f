// A product list saved by Excel 97-2003: the first worksheet read from a file as the import
// reads it, every cell through the column parsers, and the file through the import.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/table.h"
#include "fuzzsupport.h"
#include "productlist.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::TempFolder folder("xls");
    const std::filesystem::path path = folder.Path() / "list.xls";
    if (!fuzz::WriteBytes(path, fuzz::AsText(data, size))) return 0;

    std::vector<server::catalogue::TableRow> rows;
    std::string error;
    if (server::catalogue::ReadXls(path.string(), &rows, &error)) fuzz::ParseEveryCell(rows);
    fuzz::ImportIntoFreshCatalogue(path.string());
    return 0;
}
