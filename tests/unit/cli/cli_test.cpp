/*
 * Exercises the command-line front end two ways: in process through RunCli with string streams,
 * and as the built executable run through a shell. Both check exit codes 0, 1 and 2 and which text
 * lands on standard output and which on standard error. The usage tests check that wrong arguments
 * exit 2 with a reason line and usage text, that help and version go to standard output, and that
 * "--opt=value" and "--opt value" mean the same. The server tests point the CLI at a local
 * ReplyServer, set its canned reply before each run, and check CSV, TSV, JSON and page output and
 * how refusals are reported. They also confirm that rejected values never reach the server by
 * checking the requests it recorded.
 */
#include "commands.h"
#if VELMORA_CLI_HAS_PAGE
#include "pagecommand.h"
#include "service/taobaoke_items.h"
#endif

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "replyserver.h"

namespace velmora::cli {
namespace {

using service::testing::ReplyServer;

// Captured result of one CLI run. code stays -1 unless it is set, and RunBinary leaves it at -1
// when the child did not exit normally.
struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the CLI in this process with an empty standard input, so nothing that reads input gets any
// data, and returns both output streams as strings once RunCli has returned.
CliRun RunInProcess(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.code = RunCli(args, in, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Expected output for kItemsUrlArgs. The fields list is the CLI's default request order and the
// parameters come in a fixed order, so any change to parameter order, encoding or signing changes
// this whole string.
const std::string kItemsUrl =
    "http://127.0.0.1:8686/taobao/tbk_items.php?fields=nick,title,price,pic_url,num_iid,click_url,commission,"
    "commission_num,commission_rate,commission_volume,shop_click_url,seller_credit_score,item_location,volume"
    "&cid=0&sort=commissionVolume_desc&keyword=%E6%89%8B%E6%9C%BA&start_price=0&end_price=999999999&page_no=1"
    "&start_credit=5heart&end_credit=5goldencrown&stamp=1262304000&pid=mm_10011550_0_0"
    "&sign=4af2a6659b8f0390078ff7a46db026f3";

// After "search" come option/value pairs, then the flag --url-only.
// BothSpellingsOfAValueMeanTheSame walks this list from index 1 in steps of two, so every option
// here except the last must take exactly one value.
const std::vector<std::string> kItemsUrlArgs = {"search",
                                                "--base",
                                                "http://127.0.0.1:8686/",
                                                "--pid",
                                                "mm_10011550_0_0",
                                                "--keyword",
                                                "手机",
                                                "--cid",
                                                "0",
                                                "--sort",
                                                "commissionVolume_desc",
                                                "--start-price",
                                                "0",
                                                "--end-price",
                                                "999999999",
                                                "--page",
                                                "1",
                                                "--start-credit",
                                                "5heart",
                                                "--end-credit",
                                                "5goldencrown",
                                                "--stamp",
                                                "1262304000",
                                                "--url-only"};

TEST(CliUrlOnly, PrintsTheSignedUrlAndSendsNothing) {
    CliRun run = RunInProcess(kItemsUrlArgs);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kItemsUrl + "\n");

    // The base is given with "=" and without a trailing slash, yet the expected URL has exactly
    // one slash before the path, so a trailing slash is optional.
    run = RunInProcess({"categories", "--base=http://127.0.0.1:8686", "--pid", "mm_10011550_0_0", "--parent-cid", "0",
                        "--stamp", "1262304000", "--url-only"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "http://127.0.0.1:8686/taobao/tb_itemcats.php?fields=cid,name,status,is_parent,sort_order,parent_cid"
              "&parent_cid=0&stamp=1262304000&pid=mm_10011550_0_0&sign=a29eafc5ccf83450a032d861391c4c85\n");

    // --fields fills the element names in field order, skipping total_results.
    run = RunInProcess({"search", "--base", "http://h/", "--pid", "p", "--keyword", "keyword", "--stamp", "1",
                        "--fields", "a,b,,d", "--url-only"});
    EXPECT_EQ(run.code, 0) << run.err;
    // Given "a,b,,d", the empty third entry keeps its default name price, and num_iid onward
    // follow unchanged. Only the prefix is compared, so the sign for this request need not be
    // written out.
    EXPECT_TRUE(run.out.starts_with("http://h/taobao/tbk_items.php?fields=a,b,price,d,num_iid,click_url,")) << run.out;
}

// Every case is wrong for a single reason: a missing required option, an unknown command or
// option, a stray word, a bad stamp, an unknown format, a missing value, a value on a flag, or too
// many field names.
TEST(CliUsage, WrongUsageExitsTwoWithUsageText) {
    const std::vector<std::string> base = {"--base", "http://h/", "--pid", "p", "--keyword", "k"};
    // Builds a search line that is valid apart from the extra arguments, so each case fails only
    // for what it adds.
    const auto search = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"search"};
        args.insert(args.end(), base.begin(), base.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // The --fields cases give one name more than a request lists. Search sends 14 field names,
    // because total_results is not among them, so 15 is too many. Categories sends 6, so 7 is too
    // many.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"search", "--pid", "p", "--keyword", "k"},
        {"categories", "--base", "http://h/", "--parent-cid", "0"},
        search({"--bogus"}),
        search({"stray"}),
        search({"--stamp", "12x"}),
        search({"--stamp", "4294967296"}),
        search({"--format", "xml"}),
        search({"--page"}),
        search({"--guarantee=yes"}),
        search({"--fields", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o"}),
        {"categories", "--base", "http://h/", "--pid", "p", "--fields", "a,b,c,d,e,f,g"},
    };
    // joined is only used to name the failing case in the messages.
    for (const auto& args : cases) {
        const CliRun run = RunInProcess(args);
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        EXPECT_EQ(run.code, 2) << joined;
        EXPECT_NE(run.err.find("usage: velmora-cli"), std::string::npos) << joined;
        EXPECT_EQ(run.out, "") << joined;
    }
}

// Space-joined arguments, trailing space included, for failure messages.
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += a + " ";
    return text;
}

// Help counts as success: exit 0, text on stdout and nothing on stderr, even when "-h" follows
// other options. names is one fragment each help text must contain, such as a command in the
// top-level list or an option with its argument word.
TEST(CliUsage, HelpOnEveryCommandGoesToStandardOutput) {
    const struct {
        std::vector<std::string> args;
        const char* usage;
        const char* names;
    } cases[] = {
        {{"--help"}, "usage: velmora-cli [OPTIONS] COMMAND\n", "  categories "},
        {{"help"}, "usage: velmora-cli [OPTIONS] COMMAND\n", "  search "},
        {{"search", "--help"}, "usage: velmora-cli search [OPTIONS]\n", "--start-credit LEVEL"},
        {{"search", "--base", "http://h/", "-h"}, "usage: velmora-cli search [OPTIONS]\n", "--url-only"},
        {{"categories", "--help"}, "usage: velmora-cli categories [OPTIONS]\n", "--parent-cid N"},
#if VELMORA_CLI_HAS_PAGE
        {{"page", "--help"}, "usage: velmora-cli page [OPTIONS]\n", "--layout list|big"},
#endif
    };
    for (const auto& c : cases) {
        const CliRun run = RunInProcess(c.args);
        EXPECT_EQ(run.code, 0) << Joined(c.args);
        EXPECT_NE(run.out.find(c.usage), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.names), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << Joined(c.args);
    }
}

// The version text is the program name plus VELMORA_VERSION, fixed at build time. The top-level
// help must also mention --version.
TEST(CliUsage, AnswersVersion) {
    CliRun run = RunInProcess({"--version"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "velmora-cli " VELMORA_VERSION "\n");
    EXPECT_EQ(run.err, "");
    run = RunInProcess({"--help"});
    EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
}

// Only the first line of stderr is checked. It must start with the program name, plus the command
// when there is one, and contain the case's reason. The cases also fix the order: a missing --base
// is reported before a missing cid or keyword, even with --url-only.
TEST(CliUsage, WrongUsageStartsWithAOneLineReason) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "velmora-cli: no command given"},
        {{"frobnicate"}, "velmora-cli: unknown command \"frobnicate\""},
        {{"--bogus"}, "velmora-cli: unknown option \"--bogus\""},
        {{"search", "--pid", "p"}, "velmora-cli search: --base is required"},
        {{"search", "--base", "http://h/", "--pid", "p"}, "velmora-cli search: a --cid or a --keyword is required"},
        {{"search", "--base", "http://h/", "--pid", "p", "--url-only"}, "a --cid or a --keyword is required"},
        {{"categories", "--base", "http://h/", "--pid", "p"}, "a --parent-cid or --cids is required"},
        // A misspelt option is named, before what its misspelling left missing.
        {{"search", "--bse", "http://h/", "--pid", "p", "--cid", "1"},
         "velmora-cli search: unknown option \"--bse\" (did you mean \"--base\"?)"},
        {{"categories", "--pid", "p", "--parnet-cid=0"}, "unknown option \"--parnet-cid\""},
        {{"search", "--pid", "p", "--base", ""}, "--base: needs a value"},
        {{"search", "--base", "http://h/", "--pid", "p", "--bogus"}, "--bogus"},
        {{"search", "--base", "http://h/", "--pid", "p", "--page"}, "--page"},
        {{"search", "--base", "http://h/", "--pid", "p", "--url-only=no"}, "url-only was given"},
        {{"search", "--base", "http://h/", "--pid", "p", "--format", "xml"}, "unknown format \"xml\""},
        {{"categories", "--base", "http://h/", "--pid", "p", "--stamp", "soon"}, "--stamp"},
#if VELMORA_CLI_HAS_PAGE
        {{"page"}, "velmora-cli page: --layout is required"},
        {{"page", "--layout", "grid"}, "list or big"},
#endif
    };
    for (const auto& c : cases) {
        const CliRun run = RunInProcess(c.args);
        EXPECT_EQ(run.code, 2) << Joined(c.args);
        EXPECT_EQ(run.out, "") << Joined(c.args);
        // When stderr has no newline, find returns npos and substr keeps the whole string.
        const std::string reason = run.err.substr(0, run.err.find('\n'));
        EXPECT_TRUE(reason.starts_with("velmora-cli")) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// The same request spelt with and without "=", and with an option given twice: the last wins.
TEST(CliUsage, BothSpellingsOfAValueMeanTheSame) {
    // --stamp is given twice so the later value must override 1. The loop then adds every other
    // pair of kItemsUrlArgs as "--name=value", and the result must equal the spaced form's URL.
    std::vector<std::string> joined = {"search", "--stamp=1", "--stamp=1262304000", "--url-only"};
    // i starts just past "search" and steps by pairs. The bound i + 1 < size stops before the
    // final --url-only, which joined already holds.
    for (std::size_t i = 1; i + 1 < kItemsUrlArgs.size(); i += 2) {
        if (kItemsUrlArgs[i] != "--stamp") joined.push_back(kItemsUrlArgs[i] + "=" + kItemsUrlArgs[i + 1]);
    }
    const CliRun run = RunInProcess(joined);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kItemsUrl + "\n");
}

// Each test gets a fresh ReplyServer. Search builds a complete search request against it for a
// given --format, so a test only has to set the reply.
class CliServerTest : public ::testing::Test {
protected:
    std::vector<std::string> Search(const std::string& format) {
        return {"search", "--base", server.BaseUrl(), "--pid", "mm_1_2_3", "--keyword", "裙", "--format", format};
    }
    ReplyServer server;
};

// The first row holds a comma and quotes. The second holds a tab, a character reference that
// decodes to a newline, and a backslash. total_results is 2, and every output row carries it as a
// column.
constexpr const char* kTrickyReply =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><total_results>2</total_results><taobaoke_items>"
    "<i><nick>a,b</nick><title>say \"hi\"</title><price>1.00</price></i>"
    "<i><nick>x\ty</nick><title>line1&#10;line2</title><price>2\\3</price></i>"
    "</taobaoke_items></r>";

// Fields holding a comma, a quote or a newline are quoted and inner quotes are doubled, while the
// tab and backslash stay bare. Rows end in CRLF. The header has 15 names with total_results
// fourth, and elements absent from the reply give empty fields.
TEST_F(CliServerTest, CsvIsQuotedPerRfc4180) {
    server.ReplyXml(kTrickyReply);
    const CliRun run = RunInProcess(Search("csv"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "nick,title,price,total_results,pic_url,num_iid,click_url,commission,commission_num,commission_rate,"
              "commission_volume,shop_click_url,seller_credit_score,item_location,volume\r\n"
              "\"a,b\",\"say \"\"hi\"\"\",1.00,2,,,,,,,,,,,\r\n"
              "x\ty,\"line1\nline2\",2\\3,2,,,,,,,,,,,\r\n");
}

// TSV turns tab, newline and backslash into backslash sequences, so reading exactly three lines
// proves the newline in the title was escaped. JSON gives one object per row, keyed by field name.
TEST_F(CliServerTest, TsvEscapesSeparatorsAndJsonKeysByFieldName) {
    server.ReplyXml(kTrickyReply);
    CliRun run = RunInProcess(Search("tsv"));
    ASSERT_EQ(run.code, 0) << run.err;
    std::istringstream lines(run.out);
    std::string header, first, second, extra;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, extra));
    EXPECT_TRUE(header.starts_with("nick\ttitle\tprice\ttotal_results\tpic_url\t")) << header;
    EXPECT_TRUE(second.starts_with("x\\ty\tline1\\nline2\t2\\\\3\t2\t")) << second;

    run = RunInProcess(Search("json"));
    ASSERT_EQ(run.code, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["title"], "say \"hi\"");
    EXPECT_EQ(json[1]["title"], "line1\nline2");
    // total_results comes out as the string "2", not a number.
    EXPECT_EQ(json[1]["total_results"], "2");
    // 15 keys: every field is present even when the reply lacks its element.
    EXPECT_EQ(json[0].size(), 15u);
}

// Exit 1 is for a failure after a well-formed request. That is either an HTTP error status, or a
// reply missing the element the command needs, which the reason names in quotes.
TEST_F(CliServerTest, FailuresExitOneWithAReason) {
    httpd::HttpResponse notFound;
    notFound.status = 404;
    server.Reply(notFound);
    CliRun run = RunInProcess(Search("tsv"));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("404"), std::string::npos) << run.err;

    // A search reply that lacks total_results fails even though nothing else is missing.
    server.ReplyXml("<r><item_cats/></r>");
    run = RunInProcess(Search("tsv"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("\"total_results\""), std::string::npos) << run.err;

    // Categories require item_cats, so a reply holding only total_results fails.
    server.ReplyXml("<r><total_results>1</total_results></r>");
    run = RunInProcess({"categories", "--base", server.BaseUrl(), "--pid", "p", "--parent-cid", "0"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("\"item_cats\""), std::string::npos) << run.err;

    // Without a cid or keyword nothing is sent at all: that is wrong usage.
    const std::size_t requests = server.Targets().size();
    run = RunInProcess({"search", "--base", server.BaseUrl(), "--pid", "p"});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("a --cid or a --keyword is required"), std::string::npos) << run.err;
    EXPECT_EQ(server.Targets().size(), requests);
}

// The service's refusal document, as the marketplace words it.
httpd::HttpResponse Refusal(int status, const std::string& subMsg) {
    httpd::HttpResponse response;
    response.status = status;
    response.contentType = "text/xml; charset=utf-8";
    // Of this document, only sub_msg reaches the printed reason, after the status, as the
    // expectations below show.
    response.body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><error_response><code>41</code><msg>Invalid Arguments</msg>"
        "<sub_code>isv.invalid-parameter:page_no</sub_code><sub_msg>" +
        subMsg + "</sub_msg></error_response>";
    return response;
}

// A refusal exits 1 with one line holding the status and the sub_msg text, and nothing on stdout.
TEST_F(CliServerTest, ARefusalPrintsTheServicesReason) {
    server.Reply(Refusal(400, "page_no must be from 1 to 99"));
    CliRun run = RunInProcess(Search("tsv"));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "velmora-cli: HTTP status 400: page_no must be from 1 to 99\n");

    // The server repeats the last reply it was given, so categories gets the same refusal and must
    // word it the same way.
    run = RunInProcess({"categories", "--base", server.BaseUrl(), "--pid", "p", "--parent-cid", "0"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "velmora-cli: HTTP status 400: page_no must be from 1 to 99\n");

    // Without a document of reasons the status alone is said, once.
    httpd::HttpResponse bare;
    bare.status = 503;
    bare.body = "<html>busy</html>";
    server.Reply(bare);
    run = RunInProcess(Search("tsv"));
    EXPECT_EQ(run.code, 1);
    // The HTML body is not a reasons document, so none of its text is printed.
    EXPECT_EQ(run.err, "velmora-cli: HTTP status 503\n");
}

// What the service would refuse anyway is refused before anything is sent, as wrong usage
// that says which values the option takes.
TEST_F(CliServerTest, RefusesValuesTheServiceCannotTakeBeforeSending) {
    // Each case is run once without and once with --url-only, so validation happens before a URL
    // is built, not only before sending. Every fragment in said must appear in the first line of
    // stderr.
    const struct {
        std::vector<std::string> given;
        std::vector<const char*> said;  // all in the reason line
    } cases[] = {
        {{"--page", "0"}, {"--page", "1 to 99"}},
        {{"--page", "100"}, {"--page", "1 to 99"}},
        {{"--page", "abc"}, {"--page", "1 to 99"}},
        {{"--page=-1"}, {"--page", "1 to 99"}},
        {{"--sort", "cheapest"},
         {"--sort", "\"cheapest\"", "commissionVolume_desc, price_asc, price_desc, credit_desc, commissionNum_desc"}},
        {{"--start-credit", "6heart"}, {"--start-credit", "1heart", "5heart", "1diamond", "5crown", "5goldencrown"}},
        {{"--end-credit", "gold"}, {"--end-credit", "1heart", "5goldencrown"}},
        {{"--start-price", "abc"}, {"--start-price", "yuan"}},
        {{"--end-price", "1.234"}, {"--end-price", "yuan"}},
        {{"--end-price=-5"}, {"--end-price", "yuan"}},
        {{"--cid", "abc"}, {"--cid", "category id"}},
        {{"--cid=-3"}, {"--cid", "category id"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = Search("tsv");
        args.insert(args.end(), c.given.begin(), c.given.end());
        for (const bool urlOnly : {false, true}) {
            // args is built per case, so the second pass adds --url-only exactly once.
            if (urlOnly) args.push_back("--url-only");
            const CliRun run = RunInProcess(args);
            EXPECT_EQ(run.code, 2) << Joined(args) << run.err;
            EXPECT_EQ(run.out, "") << Joined(args);
            const std::string reason = run.err.substr(0, run.err.find('\n'));
            for (const char* part : c.said) {
                EXPECT_NE(reason.find(part), std::string::npos) << reason << " lacks " << part;
            }
        }
    }
    // Category ids must be whole numbers that are not negative. An empty entry inside --cids is
    // refused as well.
    const std::vector<std::vector<std::string>> categoryCases = {
        {"--parent-cid", "x"}, {"--parent-cid=-1"}, {"--cids", "16,x"}, {"--cids", "16,,30"}};
    for (const auto& given : categoryCases) {
        std::vector<std::string> args = {"categories", "--base", server.BaseUrl(), "--pid", "p"};
        args.insert(args.end(), given.begin(), given.end());
        const CliRun run = RunInProcess(args);
        EXPECT_EQ(run.code, 2) << Joined(args) << run.err;
        EXPECT_NE(run.err.find("category id"), std::string::npos) << run.err;
    }
    // An empty target list proves that none of the refused values above reached the server.
    EXPECT_TRUE(server.Targets().empty()) << "a refused value was sent";

    // The bounds themselves and every value named are taken.
    server.ReplyXml(kTrickyReply);
    // These are the accepted edges: pages 1 and 99, two of the named sorts, the credit range ends,
    // and prices with one or two decimals, while 1.234 was refused above.
    for (const std::vector<std::string>& given :
         std::vector<std::vector<std::string>>{{"--page", "1", "--sort", "price_asc", "--cid", "0"},
                                               {"--page", "99", "--sort", "commissionNum_desc"},
                                               {"--start-credit", "1heart", "--end-credit", "5goldencrown"},
                                               {"--start-price", "0", "--end-price", "12.5"},
                                               {"--start-price", "0.99", "--end-price", "999999999"}}) {
        std::vector<std::string> args = Search("tsv");
        args.insert(args.end(), given.begin(), given.end());
        const CliRun run = RunInProcess(args);
        EXPECT_EQ(run.code, 0) << Joined(args) << run.err;
    }
}

// The title's markup is entity-escaped, and "&amp;amp;" decodes only once, to "&amp;".
constexpr const char* kHighlightedReply =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><total_results>1</total_results><taobaoke_items>"
    "<i><nick>n</nick><title>&lt;span class=H&gt;红&lt;/span&gt;裙 &lt;b&gt;a&lt;/b&gt; &lt;i&gt;x&lt;/i&gt; "
    "1&lt;2 &amp;amp; &lt;/span&gt;</title></i></taobaoke_items></r>";

// The highlight is markup for the result page; data formats give the title as people read
// it, unless asked to keep the markup. Markup-like text that the page shows as text stays.
TEST_F(CliServerTest, DataFormatsGiveTitlesAsPlainText) {
    // In plain, the span with class H and the b tags are removed. <i>x</i>, "1<2", "&amp;" and the
    // unmatched </span> stay. With --markup the title is the decoded text unchanged.
    server.ReplyXml(kHighlightedReply);
    const std::string plain = "红裙 a <i>x</i> 1<2 &amp; </span>";
    const std::string marked = "<span class=H>红</span>裙 <b>a</b> <i>x</i> 1<2 &amp; </span>";
    for (const bool keepMarkup : {false, true}) {
        const std::string& title = keepMarkup ? marked : plain;
        const auto with = [&](const char* format) {
            std::vector<std::string> args = Search(format);
            if (keepMarkup) args.push_back("--markup");
            return RunInProcess(args);
        };
        CliRun run = with("json");
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(nlohmann::json::parse(run.out)[0]["title"], title);
        run = with("csv");
        ASSERT_EQ(run.code, 0) << run.err;
        // The reply has no price, so an empty column sits between the title and total_results 1.
        EXPECT_NE(run.out.find("\r\nn," + title + ",,1,"), std::string::npos) << run.out;
        run = with("tsv");
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("\nn\t" + title + "\t\t1\t"), std::string::npos) << run.out;
    }
}

// The third category has no cid, so output stops there and the fourth is dropped even though it
// has a cid. Missing elements give empty columns.
TEST_F(CliServerTest, CategoriesStopAtTheFirstEmptyCid) {
    server.ReplyXml(
        "<r><item_cats><c><cid>16</cid><name>女装</name></c><c><cid>30</cid><name>男装</name></c>"
        "<c><name>no id</name></c><c><cid>50</cid></c></item_cats></r>");
    const CliRun run = RunInProcess({"categories", "--base", server.BaseUrl(), "--pid", "p", "--parent-cid", "0"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "cid\tname\tstatus\tis_parent\tsort_order\tparent_cid\n16\t女装\t\t\t\t\n30\t男装\t\t\t\t\n");
}

#if VELMORA_CLI_HAS_PAGE
// The expected bytes come from the service client and RenderPageBytes on the same reply. The list
// and big formats must then match them byte for byte, with --icon-base passed through to the page.
TEST_F(CliServerTest, PageFormatsPrintTheResultPageOfTheRows) {
    server.ReplyXml(kTrickyReply);
    service::TTaobaoke_Items client;
    service::Tbk_Items_Cond cond;
    cond.pid = "mm_1_2_3";
    cond.url = server.BaseUrl() + "taobao/tbk_items.php";
    cond.keyword = "裙";
    const service::ATbk_Items_Info* items = nullptr;
    // ASSERT stops the test here on failure, so items is dereferenced below only after GetItems
    // succeeded.
    ASSERT_TRUE(client.GetItems(cond, {}, items));

    const struct {
        const char* format;
        view::PageLayout layout;
    } cases[] = {{"list", view::PageLayout::List}, {"big", view::PageLayout::BigPictures}};
    for (const auto& c : cases) {
        std::vector<std::string> args = Search(c.format);
        args.insert(args.end(), {"--icon-base", "http://icons.example/"});
        const CliRun run = RunInProcess(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("http://icons.example/"), std::string::npos) << c.format;
        EXPECT_EQ(run.out, RenderPageBytes(c.layout, *items, "http://icons.example/")) << c.format;
    }
}
#endif

// The built program itself: exit codes and streams as a shell sees them.
CliRun RunBinary(const std::vector<std::string>& args) {
    // Runs the built executable through the shell. The two output streams are redirected to files
    // under the test temp directory and stdin to /dev/null, and the files are read back
    // afterwards.
    const std::string dir = ::testing::TempDir();
    const std::string outPath = dir + "velmora_cli_out.txt";
    const std::string errPath = dir + "velmora_cli_err.txt";
    // Single quotes keep arguments that hold spaces, "|" or non-ASCII text as single words.
    std::string command = "'" VELMORA_CLI_PATH "'";
    for (const std::string& arg : args) {
        command += " '" + arg + "'";  // test arguments hold no single quotes
    }
    command += " >'" + outPath + "' 2>'" + errPath + "' </dev/null";
    const int status = std::system(command.c_str());
    CliRun run;
    // A child that did not exit normally leaves code at -1.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto slurp = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        // Binary mode reads the files byte for byte, so CRLF line endings survive the comparison.
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

TEST(CliBinary, ExitCodesAndOutput) {
    CliRun run = RunBinary(kItemsUrlArgs);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kItemsUrl + "\n");

    run = RunBinary({});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("usage"), std::string::npos);

    std::string base;
    {
        ReplyServer closed;  // a loopback port that nobody listens on once this scope ends
        base = closed.BaseUrl();
    }
    // --cid 16 alone satisfies the cid-or-keyword rule, so the run reaches the network and fails
    // there with exit 1.
    run = RunBinary({"search", "--base", base, "--pid", "p", "--cid", "16"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("velmora-cli: connection failed")) << run.err;
    // Exactly one newline: a connection failure prints its reason line and no usage text.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace velmora::cli
