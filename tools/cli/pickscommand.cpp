/*
 * Implements the picks subcommand with its list and export subcommands. Both read the saved items
 * through ReadItems, from --db or from the data folder's default file, which is opened but never
 * created. List prints the items as tab-separated lines. Export writes CSV or JSON to the output
 * stream, or CSV, .xlsx or JSON to a file. Errors from the user data layer are printed after
 * "velmora-cli: " and end in kExitFailed.
 */
#include "pickscommand.h"

#include <ostream>

#include "cmdline/commandline.h"
#include "tableformat.h"
#include "userdata/commission.h"
#include "userdata/datafolder.h"
#include "userdata/exports.h"
#include "userdata/selectionlist.h"
#include "view/htmlsafety.h"

namespace velmora::cli {

namespace {

using userdata::SavedItem;

void AddDatabaseOption(CLI::App& app, std::string& db) {
    // NonEmpty refuses an empty --db, so an empty `db` in ReadItems always means the option was
    // not given.
    app.add_option("--db", db, "The selection list file (default: the data folder's picks.db)")
        ->type_name("FILE")
        ->check(cmdline::NonEmpty());
}

// The saved items of the given file, or of the window's own one; a reason on `err` when
// they cannot be read. The file is only read: a missing one is not created.
std::optional<std::vector<SavedItem>> ReadItems(const std::string& db, std::ostream& err) {
    std::filesystem::path file = db;
    // Without --db, the data folder's default file is used; a failure to find it is printed and
    // ends the read.
    if (file.empty()) {
        auto fallback = userdata::DefaultDatabaseFile();
        if (!fallback) {
            err << "velmora-cli: " << fallback.error().message << '\n';
            return std::nullopt;
        }
        file = fallback.value();
    }
    // Each failing step prints its own message and answers nullopt, which the callers turn into
    // kExitFailed.
    auto list = userdata::SelectionList::Open(file, userdata::OpenMode::ExistingOnly);
    if (!list) {
        err << "velmora-cli: " << list.error().message << '\n';
        return std::nullopt;
    }
    auto items = list->Items();
    if (!items) {
        err << "velmora-cli: " << items.error().message << '\n';
        return std::nullopt;
    }
    return std::move(items).value();
}

int RunList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"Prints the saved items, the most recently added first: a header line, then one line per item.",
                 "velmora-cli picks list"};
    cmdline::ApplyConventions(app);
    std::string db;
    AddDatabaseOption(app, db);
    if (const auto code = cmdline::Parse(app, args, out, err)) return *code;
    const auto items = ReadItems(db, err);
    if (!items) return cmdline::kExitFailed;
    // Seven columns with the header first. Each saved item adds one line in the order Items gives,
    // with the title passed through PlainTitle and the time through LocalTimeText.
    Table table{{"key", "added_at", "price", "volume", "commission", "commission_rate", "title"}, {}};
    for (const SavedItem& saved : *items) {
        table.rows.push_back({saved.key, userdata::LocalTimeText(saved.addedAt), saved.item.price, saved.item.volume,
                              userdata::CommissionAmountText(saved.item), userdata::CommissionRateText(saved.item),
                              view::PlainTitle(saved.item.title)});
    }
    WriteTsv(table, out);
    return cmdline::kExitOk;
}

int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Writes the saved items for a spreadsheet or another program: CSV (UTF-8 with a byte order mark),\n"
        ".xlsx or JSON, to --out or, for CSV and JSON, to standard output.",
        "velmora-cli picks export"};
    cmdline::ApplyConventions(app);
    std::string db;
    std::string format;
    std::string outFile;
    AddDatabaseOption(app, db);
    app.add_option("--format", format, "The file format")
        ->type_name("csv|xlsx|json")
        ->required()
        ->check(CLI::Validator(
            [](std::string& name) {
                return name == "csv" || name == "xlsx" || name == "json" ? std::string()
                                                                         : std::string("takes csv, xlsx or json");
            },
            ""));
    app.add_option("--out", outFile, "Write to this file (replaced whole) instead of standard output")
        ->type_name("FILE")
        ->check(cmdline::NonEmpty());
    if (const auto code = cmdline::Parse(app, args, out, err)) return *code;
    // Checked after parsing because it joins two options, and before the file is read, so wrong
    // usage opens nothing.
    if (format == "xlsx" && outFile.empty()) {
        return cmdline::UsageError(app, "--format xlsx needs --out FILE", err);
    }
    const auto items = ReadItems(db, err);
    if (!items) return cmdline::kExitFailed;

    if (outFile.empty()) {
        // Only csv or json reach here, since xlsx without --out was refused above.
        out << (format == "csv" ? userdata::ToCsv(*items) : userdata::ToJson(*items));
        out.flush();
        if (!out) {
            err << "velmora-cli: cannot write to standard output\n";
            return cmdline::kExitFailed;
        }
        return cmdline::kExitOk;
    }
    // The validator allows only three names, so anything not csv or xlsx is json.
    const userdata::Status written = format == "csv"    ? userdata::WriteCsv(*items, outFile)
                                     : format == "xlsx" ? userdata::WriteXlsx(*items, outFile)
                                                        : userdata::WriteJson(*items, outFile);
    if (!written) {
        err << "velmora-cli: " << written.error().message << '\n';
        return cmdline::kExitFailed;
    }
    return cmdline::kExitOk;
}

}  // namespace

// The input stream is unused; the handlers capture `out` and `err` by reference and run only
// inside RunSubcommands.
int RunPicksCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    CLI::App program{"Reads the selection list (选品库) that the window keeps.", "velmora-cli picks"};
    cmdline::ApplyConventions(program);
    program.footer("velmora-cli picks COMMAND --help lists the options of a command.");
    const std::vector<cmdline::Subcommand> commands = {
        {"list", "Print the saved items",
         [&](const std::vector<std::string>& rest) { return RunList(rest, out, err); }},
        {"export", "Write the saved items as CSV, .xlsx or JSON",
         [&](const std::vector<std::string>& rest) { return RunExport(rest, out, err); }},
    };
    return cmdline::RunSubcommands(program, commands, args, out, err);
}

}  // namespace velmora::cli
