#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace velmora::server {

// `generate` and `import` as the catalogue folder offers them, and with `--store URL` into a
// PostgreSQL store: the command runs on a SQLite copy in a temporary folder (for an import, a
// copy of the store's catalogue), which then replaces the store's catalogue in one
// transaction that raises its version. An import refuses when another one changed the
// store's catalogue meanwhile.
// `afterLocalGenerate` runs on a catalogue generated into a file of the user's (--db), not on
// the copy that goes into a store.
int RunGenerateIntoStore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                         const catalogue::AfterGenerate& afterLocalGenerate = {});
int RunImportIntoStore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::server
