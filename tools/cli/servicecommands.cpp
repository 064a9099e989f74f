/*
 * Implements the search and categories commands. Each builds a CLI11 parser with the shared
 * options, checks the rules that span options in CheckCommon, places the --fields names into the
 * record's name slots, and then either prints the signed request address or asks the service
 * client for one reply and prints it as a table. Common holds the parsed option values and, only
 * after CheckCommon, the chosen writer and the split field list, so CheckCommon must run before
 * either is used. With page support, search can also print a result page; the writer then stays
 * null, and the page branch returns before the writer would be called.
 */
#include "cmdline/commandline.h"
#include "commands.h"
#include "conditionchecks.h"
#include "service/creditlevels.h"
#include "service/searchvalues.h"
#include "service/signing.h"
#include "service/taobao_itemcats.h"
#include "service/taobaoke_items.h"
#include "tableformat.h"
#include "view/htmlsafety.h"

#if VELMORA_CLI_HAS_PAGE
#include "pagecommand.h"
#endif

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>

namespace velmora::cli {

namespace {

using service::Tb_Itemcats_Cond;
using service::Tb_Itemcats_Info;
using service::Tbk_Items_Cond;
using service::Tbk_Items_Info;

// The service root as the programs use it: every script address is the root plus a fixed path.
std::string ScriptUrl(std::string base, const char* path) {
    // A slash is added only when missing, so a root ending in "/api" and one ending in "/api/"
    // both give ".../api/taobao/tbk_items.php"; an empty root gives the bare path.
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    return base + path;
}

// Splits "a,b,,c" at commas, keeping empty entries; an empty text gives no parts.
std::vector<std::string> SplitFieldList(std::string_view text) {
    std::vector<std::string> parts;
    // The bound start <= size lets a trailing comma add a final empty entry, and the min turns a
    // missing comma (npos) into the end of the text: "title,,price" gives "title", "", "price",
    // and "a," gives "a", "".
    for (std::size_t start = 0; !text.empty() && start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        parts.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

// The options shared by both subcommands, as given.
struct Common {
    std::string base;
    std::string pid;
    std::optional<std::int32_t> stamp;
    bool urlOnly = false;
    std::string format = "tsv";
    TableWriter writer = nullptr;
    std::string fieldList;
    std::vector<std::string> fields;
};

void AddCommonOptions(CLI::App& app, Common& common, std::string_view formats) {
    app.add_option("--base", common.base, "The service root")->type_name("URL")->required()->check(cmdline::NonEmpty());
    app.add_option("--pid", common.pid, "The publisher id")->type_name("PID")->required()->check(cmdline::NonEmpty());
    app.add_option(
           "--fields", common.fieldList,
           "Reply element names to read, in field order without total_results; an empty entry keeps the default")
        ->type_name("a,b,...");
    // A callback fills the optional, so a stamp that was not given stays empty rather than
    // becoming zero.
    app.add_option_function<std::int32_t>(
           "--stamp", [&common](std::int32_t stamp) { common.stamp = stamp; },
           "Sign with this stamp instead of the clock's")
        ->type_name("N");
    app.add_flag("--url-only", common.urlOnly, "Print the signed request address and send nothing");
    app.add_option("--format", common.format, "How to print the rows (default tsv)")->type_name(std::string(formats));
}

// The checks that need more than one option; a reason in `error` when one is wrong.
// `acceptsPages`: the search command also takes the result page layouts as formats.
bool CheckCommon(Common& common, bool acceptsPages, std::string& error) {
    // writer stays nullptr for a page layout; only search accepts those, and it returns from the
    // page branch before calling the writer.
    common.writer = FindTableWriter(common.format);
    bool isPage = false;
#if VELMORA_CLI_HAS_PAGE
    isPage = acceptsPages && ParsePageLayout(common.format).has_value();
#else
    (void)acceptsPages;
#endif
    if (common.writer == nullptr && !isPage) {
        error = "unknown format \"" + common.format + "\"";
        return false;
    }
    // With no --fields the list is empty, and every name slot stays as it was constructed.
    common.fields = SplitFieldList(common.fieldList);
    return true;
}

// A fixed --stamp becomes a source that always returns it, so the client signs with that value;
// without one the source is empty.
service::StampSource StampSourceOf(const Common& common) {
    if (common.stamp) {
        const std::int32_t fixed = *common.stamp;
        return [fixed] { return fixed; };
    }
    return {};
}

#if VELMORA_CLI_HAS_PAGE
// This is shown as the --format type name in help; list and big are the page layouts.
constexpr std::string_view kSearchFormats = "tsv|csv|json|list|big";
#else
constexpr std::string_view kSearchFormats = "tsv|csv|json";
#endif

// The search command's options, as given.
struct SearchArgs {
    Common common;
    Tbk_Items_Cond cond;
    bool guarantee = false;
    bool markup = false;
    std::string iconBase;
};

void AddSearchOptions(CLI::App& app, SearchArgs& a) {
    AddCommonOptions(app, a.common, kSearchFormats);
    app.add_option("--keyword", a.cond.keyword, "Words to search for")->type_name("K");
    app.add_option("--cid", a.cond.cid, "The category id")->type_name("N")->check(CategoryId());
    app.add_option("--area", a.cond.area, "The seller's location")->type_name("A");
    app.add_option("--sort", a.cond.sort, "The sort key, e.g. " + std::string(service::kSortKeys.front()))
        ->type_name("KEY")
        ->check(SortKeyName());
    app.add_option("--start-price", a.cond.start_price, "The lowest price in yuan")->type_name("P")->check(Price());
    app.add_option("--end-price", a.cond.end_price, "The highest price in yuan")->type_name("P")->check(Price());
    app.add_option("--page", a.cond.page_no, "The page number, 1 to " + std::to_string(service::kLastPageNo))
        ->type_name("N")
        ->check(PageNumber());
    app.add_option("--start-credit", a.cond.start_credit,
                   "The lowest seller credit, e.g. " +
                       std::string(service::kCreditLevelNames[service::kCreditLevelsPerKind - 1]))
        ->type_name("LEVEL")
        ->check(CreditLevelName());
    app.add_option("--end-credit", a.cond.end_credit,
                   "The highest seller credit, e.g. " + std::string(service::kCreditLevelNames.back()))
        ->type_name("LEVEL")
        ->check(CreditLevelName());
    app.add_flag("--guarantee", a.guarantee, "Only sellers with the consumer-protection guarantee");
    app.add_flag("--markup", a.markup,
                 "Keep the service's highlight markup (<span class=...>, <b>) in the titles of tsv, csv and json");
#if VELMORA_CLI_HAS_PAGE
    app.footer(
        "list and big print the result page (GBK) that the window would show, with the credit icons\n"
        "under --icon-base.");
    // The default is set before the option is added, so it stays when --icon-base is not given.
    a.iconBase = DefaultCreditIconBaseUrl();
    app.add_option("--icon-base", a.iconBase, "The credit icon root of the list and big pages")->type_name("URL");
#endif
}

}  // namespace

int RunSearchCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Asks the service for one page of affiliate items and prints them: a header line of field names,\n"
        "then one line per item.",
        "velmora-cli search"};
    cmdline::ApplyConventions(app);
    SearchArgs given;
    AddSearchOptions(app, given);
    // A code here means parsing has already decided the run's outcome, and it is returned
    // unchanged.
    if (const auto code = cmdline::Parse(app, args, out, err)) {
        return *code;
    }
    std::string error;
    if (!CheckCommon(given.common, true, error)) {
        return cmdline::UsageError(app, error, err);
    }

    Tbk_Items_Info names;
    // kNamedFields leaves out total_results. For example, were kTotalResultsIndex 2, the names
    // "a,b,c" would land in positions 0, 1 and 3.
    constexpr std::size_t kNamedFields = Tbk_Items_Info::kFieldCount - 1;
    if (given.common.fields.size() > kNamedFields) {
        return cmdline::UsageError(app, "--fields takes at most " + std::to_string(kNamedFields) + " names", err);
    }
    for (std::size_t i = 0; i < given.common.fields.size(); ++i) {
        // total_results has no element name, so the list skips its position.
        names[i < Tbk_Items_Info::kTotalResultsIndex ? i : i + 1] = given.common.fields[i];
    }

    given.cond.url = ScriptUrl(given.common.base, "taobao/tbk_items.php");
    given.cond.pid = given.common.pid;
    // The condition holds the flag as text: "true" when --guarantee is given, empty otherwise.
    given.cond.guarantee = given.guarantee ? "true" : "";
    // This rule needs a cid or a keyword, which a check on a single option cannot express.
    if (!service::ItemsCondAcceptable(given.cond)) {
        return cmdline::UsageError(app, "a --cid or a --keyword is required", err);
    }

    if (given.common.urlOnly) {
        // Uses the given stamp or a fresh RequestStamp and returns before any client is made, so
        // nothing is sent.
        out << service::BuildItemsUrl(given.cond, names,
                                      given.common.stamp ? *given.common.stamp : service::RequestStamp())
            << '\n';
        return kExitOk;
    }

    // The client signs with the fixed stamp when one was given; items is set by GetItems and is
    // read only while client is still in scope.
    service::TTaobaoke_Items client(StampSourceOf(given.common));
    const service::ATbk_Items_Info* items = nullptr;
    if (!client.GetItems(given.cond, names, items)) {
        // DescribeFailure turns the client's last failure into the message, and the exit code is
        // kExitFailed.
        err << "velmora-cli: " << service::DescribeFailure(client.LastFailure()) << '\n';
        return kExitFailed;
    }
#if VELMORA_CLI_HAS_PAGE
    if (const auto layout = ParsePageLayout(given.common.format)) {
        // The page bytes go out unchanged, in the encoding the footer names, and no table is
        // built.
        out << RenderPageBytes(*layout, *items, given.iconBase);
        return kExitOk;
    }
#endif
    // Readers of the rows stop at the first empty title: it marks the end of the reply's items.
    const Table table =
        RecordTable(std::span<const Tbk_Items_Info>(*items), &Tbk_Items_Info::title, [&given](Tbk_Items_Info row) {
            // The highlight markup is for the result page; data formats give the title as read.
            if (!given.markup) {
                // row is a copy, so stripping the markup leaves the reply's records untouched.
                row.title = view::PlainTitle(row.title);
            }
            return row;
        });
    given.common.writer(table, out);
    return kExitOk;
}

int RunCategoriesCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                         std::ostream& err) {
    CLI::App app{"Asks the service for item categories and prints them like search does.", "velmora-cli categories"};
    cmdline::ApplyConventions(app);
    Common common;
    Tb_Itemcats_Cond cond;
    AddCommonOptions(app, common, "tsv|csv|json");
    app.add_option("--parent-cid", cond.parent_cid, "The categories under this one")
        ->type_name("N")
        ->check(CategoryId());
    app.add_option("--cids", cond.cids, "These categories, by id")->type_name("LIST")->check(CategoryIdList());
    if (const auto code = cmdline::Parse(app, args, out, err)) {
        return *code;
    }
    std::string error;
    if (!CheckCommon(common, false, error)) {
        return cmdline::UsageError(app, error, err);
    }
    Tb_Itemcats_Info names;
    // Category records have no total_results slot, so names map one to one onto positions up to
    // kFieldCount.
    if (common.fields.size() > Tb_Itemcats_Info::kFieldCount) {
        return cmdline::UsageError(
            app, "--fields takes at most " + std::to_string(Tb_Itemcats_Info::kFieldCount) + " names", err);
    }
    for (std::size_t i = 0; i < common.fields.size(); ++i) {
        names[i] = common.fields[i];
    }

    cond.pid = common.pid;
    cond.url = ScriptUrl(common.base, "taobao/tb_itemcats.php");
    // Either a parent id or a list of ids must be given.
    if (!service::ItemcatsCondAcceptable(cond)) {
        return cmdline::UsageError(app, "a --parent-cid or --cids is required", err);
    }

    if (common.urlOnly) {
        out << service::BuildItemcatsUrl(cond, names, common.stamp ? *common.stamp : service::RequestStamp()) << '\n';
        return kExitOk;
    }

    service::TTaobao_Itemcats client(StampSourceOf(common));
    const service::ATb_Itemcats_Info* cats = nullptr;
    if (!client.GetItemcats(cond, names, cats)) {
        err << "velmora-cli: " << service::DescribeFailure(client.LastFailure()) << '\n';
        return kExitFailed;
    }
    // Readers of the category rows stop at the first empty cid.
    const Table table = RecordTable(std::span<const Tb_Itemcats_Info>(*cats), &Tb_Itemcats_Info::cid);
    // writer is never nullptr here: CheckCommon was told not to accept page layouts, so an unknown
    // format has already ended the run.
    common.writer(table, out);
    return kExitOk;
}

}  // namespace velmora::cli
