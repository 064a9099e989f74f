#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "catalogue/table.h"

namespace velmora::fuzz {

// Imports the product list file at `path` into a new in-memory catalogue, as `import` does.
void ImportIntoFreshCatalogue(const std::string& path);

// Runs every column value parser over each cell of the first rows, as if any column could
// be any field: the import only hands a parser the cells of its own column.
void ParseEveryCell(const std::vector<server::catalogue::TableRow>& rows);

}  // namespace velmora::fuzz
