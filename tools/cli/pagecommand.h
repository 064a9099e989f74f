#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/records.h"
#include "view/resultpage.h"

namespace velmora::cli {

// velmora-cli page --layout list|big [--icon-base URL] < rows.json > page.html
// `args` are the arguments after "page". Reads a JSON array of row objects keyed by the
// row field names and writes the bytes the result view would load for them. Returns 0 on
// success, 1 for unreadable rows, 2 for a usage error.
int RunPageCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// "list" or "big", as the page and search commands spell the layouts.
std::optional<view::PageLayout> ParsePageLayout(std::string_view name);

// The bytes the result view loads for `rows` (at most the first forty are used): the GBK
// page with its line breaks as CR LF and a final CR LF. The search command's
// --format list|big writes these.
std::string RenderPageBytes(view::PageLayout layout, std::span<const service::Tbk_Items_Info> rows,
                            std::string_view creditIconBaseUrl);

// Reads rows from a JSON array of objects. String values are taken as they are, numbers
// by their JSON text, null as empty; unknown keys are ignored. Any other shape fails with
// a reason in `error`.
bool ReadRowsJson(std::istream& in, std::vector<service::Tbk_Items_Info>& rows, std::string& error);

// The credit icon server used when --icon-base is not given.
std::string_view DefaultCreditIconBaseUrl();

}  // namespace velmora::cli
