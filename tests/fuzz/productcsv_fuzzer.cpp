// A product list in CSV (UTF-8, with or without a byte order mark, or GBK): split into
// records, every cell through the column parsers, and the whole file through the import.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/table.h"
#include "fuzzsupport.h"
#include "productlist.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::TempFolder folder("csv");
    const std::string_view bytes = fuzz::AsText(data, size);

    std::vector<server::catalogue::TableRow> rows;
    std::string error;
    if (server::catalogue::ParseCsv(bytes, &rows, &error)) fuzz::ParseEveryCell(rows);

    const std::filesystem::path path = folder.Path() / "list.csv";
    if (fuzz::WriteBytes(path, bytes)) fuzz::ImportIntoFreshCatalogue(path.string());
    return 0;
}
