#include "commands.h"
#include "options.h"
#include "service/signing.h"
#include "service/taobao_itemcats.h"
#include "service/taobaoke_items.h"
#include "tableformat.h"

#if VELMORA_CLI_HAS_PAGE
#include "pagecommand.h"
#endif

#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>

namespace velmora::cli {

namespace {

using service::Tb_Itemcats_Cond;
using service::Tb_Itemcats_Info;
using service::Tbk_Items_Cond;
using service::Tbk_Items_Info;

constexpr const char* kSearchUsage =
    "usage: velmora-cli search --base URL --pid PID [--keyword K] [--cid N] [--area A] [--sort KEY]\n"
    "                          [--start-price P] [--end-price P] [--page N] [--start-credit LEVEL]\n"
    "                          [--end-credit LEVEL] [--guarantee] [--fields a,b,...] [--stamp N]\n"
    "                          [--url-only] [--format tsv|csv|json|list|big] [--icon-base URL]\n"
    "  Asks the service under URL for one page of affiliate items and prints them: a header line\n"
    "  of field names, then one line per item. --fields names the reply elements to read, in field\n"
    "  order without total_results (empty entries keep the default). --stamp uses N instead of the\n"
    "  clock. --url-only prints the signed request URL and sends nothing. list and big print the\n"
    "  result page (GBK) that the window would show, credit icons under --icon-base.\n";

constexpr const char* kCategoriesUsage =
    "usage: velmora-cli categories --base URL --pid PID [--parent-cid N] [--cids LIST]\n"
    "                              [--fields a,b,...] [--stamp N] [--url-only] [--format tsv|csv|json]\n"
    "  Asks the service under URL for item categories and prints them like search does.\n";

int UsageError(std::ostream& err, const std::string& reason, const char* usage) {
    err << "velmora-cli: " << reason << '\n' << usage;
    return kExitUsage;
}

// The service root as the programs use it: every script address is the root plus a fixed path.
std::string ScriptUrl(std::string base, const char* path) {
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    return base + path;
}

std::optional<std::int32_t> ParseStamp(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// The options shared by both subcommands; a reason in `error` when one is wrong.
struct Common {
    std::string base;
    std::string pid;
    std::optional<std::int32_t> stamp;
    bool urlOnly = false;
    std::string format;
    TableWriter writer = nullptr;
    std::vector<std::string> fields;
};

// `acceptsPages`: the search command also takes the result page layouts as formats.
std::optional<Common> ReadCommon(const Options& options, bool acceptsPages, std::string& error) {
    Common common;
    common.base = options.Value("base");
    common.pid = options.Value("pid");
    if (common.base.empty() || common.pid.empty()) {
        error = "--base and --pid are required";
        return std::nullopt;
    }
    if (options.Has("stamp")) {
        common.stamp = ParseStamp(options.Value("stamp"));
        if (!common.stamp) {
            error = "--stamp needs a whole number of seconds that fits 32 bits";
            return std::nullopt;
        }
    }
    common.urlOnly = options.Has("url-only");
    common.format = options.Has("format") ? options.Value("format") : "tsv";
    common.writer = FindTableWriter(common.format);
    bool isPage = false;
#if VELMORA_CLI_HAS_PAGE
    isPage = acceptsPages && ParsePageLayout(common.format).has_value();
#else
    (void)acceptsPages;
#endif
    if (common.writer == nullptr && !isPage) {
        error = "unknown format \"" + common.format + "\"";
        return std::nullopt;
    }
    common.fields = SplitList(options.Value("fields"));
    return common;
}

service::StampSource StampSourceOf(const Common& common) {
    if (common.stamp) {
        const std::int32_t fixed = *common.stamp;
        return [fixed] { return fixed; };
    }
    return {};
}

bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            return true;
        }
    }
    return false;
}

const std::vector<OptionDef> kCommonDefs = {
    {"base"}, {"pid"}, {"fields"}, {"stamp"}, {"url-only", false}, {"format"},
};

std::vector<OptionDef> WithCommon(std::vector<OptionDef> defs) {
    defs.insert(defs.end(), kCommonDefs.begin(), kCommonDefs.end());
    return defs;
}

}  // namespace

int RunSearchCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out, std::ostream& err) {
    if (WantsHelp(args)) {
        out << kSearchUsage;
        return kExitOk;
    }
    static const std::vector<OptionDef> defs = WithCommon({{"keyword"},
                                                             {"cid"},
                                                             {"area"},
                                                             {"sort"},
                                                             {"start-price"},
                                                             {"end-price"},
                                                             {"page"},
                                                             {"start-credit"},
                                                             {"end-credit"},
                                                             {"guarantee", false},
                                                             {"icon-base"}});
    std::string error;
    const std::optional<Options> options = Options::Parse(args, defs, error);
    if (!options) {
        return UsageError(err, error, kSearchUsage);
    }
    const std::optional<Common> common = ReadCommon(*options, true, error);
    if (!common) {
        return UsageError(err, error, kSearchUsage);
    }

    Tbk_Items_Info names;
    constexpr std::size_t kNamedFields = Tbk_Items_Info::kFieldCount - 1;
    if (common->fields.size() > kNamedFields) {
        return UsageError(err, "--fields takes at most " + std::to_string(kNamedFields) + " names", kSearchUsage);
    }
    for (std::size_t i = 0; i < common->fields.size(); ++i) {
        // total_results has no element name, so the list skips its position.
        names[i < Tbk_Items_Info::kTotalResultsIndex ? i : i + 1] = common->fields[i];
    }

    Tbk_Items_Cond cond;
    cond.url = ScriptUrl(common->base, "taobao/tbk_items.php");
    cond.pid = common->pid;
    cond.keyword = options->Value("keyword");
    cond.cid = options->Value("cid");
    cond.area = options->Value("area");
    cond.sort = options->Value("sort");
    cond.start_price = options->Value("start-price");
    cond.end_price = options->Value("end-price");
    cond.page_no = options->Value("page");
    cond.start_credit = options->Value("start-credit");
    cond.end_credit = options->Value("end-credit");
    cond.guarantee = options->Has("guarantee") ? "true" : "";

    if (common->urlOnly) {
        if (!service::ItemsCondAcceptable(cond)) {
            err << "velmora-cli: refused conditions: a --cid or a --keyword is required\n";
            return kExitFailed;
        }
        out << service::BuildItemsUrl(cond, names, common->stamp ? *common->stamp : service::RequestStamp()) << '\n';
        return kExitOk;
    }

    service::TTaobaoke_Items client(StampSourceOf(*common));
    const service::ATbk_Items_Info* items = nullptr;
    if (!client.GetItems(cond, names, items)) {
        err << "velmora-cli: " << service::DescribeFailure(client.LastFailure()) << '\n';
        return kExitFailed;
    }
#if VELMORA_CLI_HAS_PAGE
    if (const auto layout = ParsePageLayout(common->format)) {
        const std::string iconBase =
            options->Has("icon-base") ? options->Value("icon-base") : std::string(DefaultCreditIconBaseUrl());
        out << RenderPageBytes(*layout, *items, iconBase);
        return kExitOk;
    }
#endif
    Table table;
    for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
        table.header.emplace_back(Tbk_Items_Info::kFields.names[i]);
    }
    // Readers of the rows stop at the first empty title: it marks the end of the reply's items.
    for (const Tbk_Items_Info& row : *items) {
        if (row.title.empty()) {
            break;
        }
        auto& line = table.rows.emplace_back();
        for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
            line.push_back(row[i]);
        }
    }
    common->writer(table, out);
    return kExitOk;
}

int RunCategoriesCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                         std::ostream& err) {
    if (WantsHelp(args)) {
        out << kCategoriesUsage;
        return kExitOk;
    }
    static const std::vector<OptionDef> defs = WithCommon({{"parent-cid"}, {"cids"}});
    std::string error;
    const std::optional<Options> options = Options::Parse(args, defs, error);
    if (!options) {
        return UsageError(err, error, kCategoriesUsage);
    }
    const std::optional<Common> common = ReadCommon(*options, false, error);
    if (!common) {
        return UsageError(err, error, kCategoriesUsage);
    }
    Tb_Itemcats_Info names;
    if (common->fields.size() > Tb_Itemcats_Info::kFieldCount) {
        return UsageError(err, "--fields takes at most " + std::to_string(Tb_Itemcats_Info::kFieldCount) + " names",
                          kCategoriesUsage);
    }
    for (std::size_t i = 0; i < common->fields.size(); ++i) {
        names[i] = common->fields[i];
    }

    Tb_Itemcats_Cond cond;
    cond.pid = common->pid;
    cond.url = ScriptUrl(common->base, "taobao/tb_itemcats.php");
    cond.cids = options->Value("cids");
    cond.parent_cid = options->Value("parent-cid");

    if (common->urlOnly) {
        if (!service::ItemcatsCondAcceptable(cond)) {
            err << "velmora-cli: refused conditions: a --parent-cid or --cids is required\n";
            return kExitFailed;
        }
        out << service::BuildItemcatsUrl(cond, names, common->stamp ? *common->stamp : service::RequestStamp()) << '\n';
        return kExitOk;
    }

    service::TTaobao_Itemcats client(StampSourceOf(*common));
    const service::ATb_Itemcats_Info* cats = nullptr;
    if (!client.GetItemcats(cond, names, cats)) {
        err << "velmora-cli: " << service::DescribeFailure(client.LastFailure()) << '\n';
        return kExitFailed;
    }
    Table table;
    for (std::size_t i = 0; i < Tb_Itemcats_Info::kFieldCount; ++i) {
        table.header.emplace_back(Tb_Itemcats_Info::kFields.names[i]);
    }
    // Readers of the category rows stop at the first empty cid.
    for (const Tb_Itemcats_Info& row : *cats) {
        if (row.cid.empty()) {
            break;
        }
        auto& line = table.rows.emplace_back();
        for (std::size_t i = 0; i < Tb_Itemcats_Info::kFieldCount; ++i) {
            line.push_back(row[i]);
        }
    }
    common->writer(table, out);
    return kExitOk;
}

}  // namespace velmora::cli
