/*
 * Implements the page subcommand. CLI11 reads --layout and --icon-base, ReadRowsJson turns the
 * JSON on the input stream into rows, and RenderPageBytes renders them with BuildResultPage and
 * HtmlLoadBytes before the bytes go to the output stream. ParsePageLayout serves as both the
 * option's validator and its callback. The command answers 0 on success and 1 for unreadable rows
 * or a failed write; on help or wrong usage it returns the code cmdline::Parse gives.
 */
#include "pagecommand.h"

#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cmdline/commandline.h"
#include "view/htmlloadbytes.h"

#ifndef VELMORA_CREDIT_ICON_BASE_URL
#define VELMORA_CREDIT_ICON_BASE_URL "http://127.0.0.1:8686/icons/"
#endif

namespace velmora::cli {

namespace {

// Numbers keep their JSON text as the library prints it, so 3 gives "3" and 12.50 gives "12.5".
// Booleans, arrays and objects are refused.
bool ReadField(const nlohmann::json& value, std::string& field) {
    if (value.is_string()) {
        field = value.get<std::string>();
    } else if (value.is_number()) {
        field = value.dump();
    } else if (value.is_null()) {
        field.clear();
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::optional<view::PageLayout> ParsePageLayout(std::string_view name) {
    if (name == "list") {
        return view::PageLayout::List;
    }
    if (name == "big") {
        return view::PageLayout::BigPictures;
    }
    return std::nullopt;
}

std::string RenderPageBytes(view::PageLayout layout, std::span<const service::Tbk_Items_Info> rows,
                            std::string_view creditIconBaseUrl) {
    return view::HtmlLoadBytes(view::BuildResultPage(layout, rows, creditIconBaseUrl));
}

std::string_view DefaultCreditIconBaseUrl() { return VELMORA_CREDIT_ICON_BASE_URL; }

// On failure `rows` keeps the rows read before the faulty one.
bool ReadRowsJson(std::istream& in, std::vector<service::Tbk_Items_Info>& rows, std::string& error) {
    using Info = service::Tbk_Items_Info;
    rows.clear();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("rows are not JSON: ") + e.what();
        return false;
    }
    if (!document.is_array()) {
        error = "rows must be a JSON array of objects";
        return false;
    }
    rows.reserve(document.size());
    for (std::size_t r = 0; r < document.size(); ++r) {
        const nlohmann::json& object = document[r];
        if (!object.is_object()) {
            error = "row " + std::to_string(r) + " is not an object";
            return false;
        }
        Info row;
        // Only the known field names are looked up, so other keys are ignored and a missing key
        // leaves that field as a default row has it.
        for (std::size_t f = 0; f < Info::kFieldCount; ++f) {
            const auto it = object.find(Info::kFields.names[f]);
            if (it != object.end() && !ReadField(*it, row[f])) {
                error = "row " + std::to_string(r) + ": field " + Info::kFields.names[f] +
                        " must be a string, a number or null";
                return false;
            }
        }
        rows.push_back(std::move(row));
    }
    return true;
}

int RunPageCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Reads item rows (a JSON array of objects keyed by field name) from standard input and writes the\n"
        "result page the window would show for them.",
        "velmora-cli page"};
    cmdline::ApplyConventions(app);
    std::optional<view::PageLayout> layout;
    std::string iconBase(DefaultCreditIconBaseUrl());
    // Because of required() and the check, layout always holds a value whenever Parse gives no
    // code, so the later *layout is valid.
    app.add_option_function<std::string>(
           "--layout", [&layout](const std::string& name) { layout = ParsePageLayout(name); }, "The page layout")
        ->type_name("list|big")
        ->required()
        ->check(CLI::Validator(
            [](std::string& name) { return ParsePageLayout(name) ? std::string() : std::string("takes list or big"); },
            ""));
    app.add_option("--icon-base", iconBase, "The credit icon root (default " + iconBase + ")")->type_name("URL");
    if (const auto code = cmdline::Parse(app, args, out, err)) {
        return *code;
    }
    std::vector<service::Tbk_Items_Info> rows;
    std::string error;
    if (!ReadRowsJson(in, rows, error)) {
        err << "page: " << error << '\n';
        return 1;
    }
    const std::string bytes = RenderPageBytes(*layout, rows, iconBase);
    // Writing with an explicit size passes the GBK bytes through as they are. The stream state is
    // tested after the flush, so a failed write is reported.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
        err << "page: could not write the page\n";
        return 1;
    }
    return 0;
}

}  // namespace velmora::cli
