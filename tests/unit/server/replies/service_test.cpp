#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "fixturecatalogue.h"
#include "platform/httpclient.h"
#include "platform/urltext.h"
#include "platform/xmldocument.h"
#include "pngdecode.h"
#include "runningservice.h"
#include "service/plainitemsreply.h"
#include "service/signing.h"
#include "service/taobao_itemcats.h"
#include "service/taobaoke_items.h"

namespace velmora::server {
namespace {

using platform::UrlComponentEncode;
using service::ATb_Itemcats_Info;
using service::ATbk_Items_Info;
using service::Tb_Itemcats_Cond;
using service::Tb_Itemcats_Info;
using service::Tbk_Items_Cond;
using service::Tbk_Items_Info;

constexpr const char* kPid = "mm_10011550_0_0";
constexpr std::int32_t kStamp = 1700000000;

struct RawReply {
    int status = 0;
    std::string head;
    std::string body;
    std::string Header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const auto at = head.find(key);
        if (at == std::string::npos) return {};
        const auto end = head.find("\r\n", at + key.size());
        return head.substr(at + key.size(), end - at - key.size());
    }
};

int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A plain HTTP/1.1 GET that shows the status and headers, including a redirect's Location,
// which the client library deliberately hides.
RawReply RawGet(std::uint16_t port, const std::string& target) {
    RawReply reply;
    const int fd = Connect(port);
    if (fd < 0) return reply;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[8192];
    ssize_t got = 0;
    while ((got = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
    const auto split = all.find("\r\n\r\n");
    if (all.size() < 12 || split == std::string::npos) return reply;
    reply.status = std::stoi(all.substr(9, 3));
    reply.head = all.substr(0, split);
    reply.body = all.substr(split + 4);
    return reply;
}

Tbk_Items_Cond ItemCond(const std::string& base) {
    Tbk_Items_Cond cond;
    cond.pid = kPid;
    cond.url = base + "taobao/tbk_items.php";
    cond.cid = "0";
    cond.sort = "commissionVolume_desc";
    cond.page_no = "1";
    return cond;
}

std::vector<std::string> NumIids(const ATbk_Items_Info& rows) {
    std::vector<std::string> ids;
    for (const Tbk_Items_Info& row : rows) {
        if (row.title.empty()) break;
        ids.push_back(row.num_iid);
    }
    return ids;
}

// The check-in reply's line rule: CR and LF end lines, blank lines vanish, a quote opens a
// stretch in which line ends do not count; the value is what follows the first "=".
std::vector<std::string> CheckInValues(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
        const std::size_t start = pos;
        char quote = 0;
        while (pos < text.size()) {
            const char ch = text[pos];
            if (quote) {
                if (ch == quote) quote = 0;
            } else if (ch == '\'' || ch == '"') {
                quote = ch;
            } else if (ch == '\r' || ch == '\n') {
                break;
            }
            ++pos;
        }
        if (pos > start) lines.push_back(text.substr(start, pos - start));
    }
    std::vector<std::string> values;
    for (std::size_t i = 1; i < lines.size() && i < 7; ++i) {
        const auto eq = lines[i].find('=');
        values.push_back(eq == std::string::npos ? lines[i] : lines[i].substr(eq + 1));
    }
    return values;
}

class ServiceTest : public ::testing::Test {
protected:
    testing::RunningService m_service;
    service::TTaobaoke_Items m_items{[] { return kStamp; }};
    service::TTaobao_Itemcats m_cats{[] { return kStamp; }};
    std::string Base() const { return m_service.BaseUrl(); }
};

TEST_F(ServiceTest, RepeatedSearchesAnswerAlikeButKeepEachPublishersLinks) {
    // Replies of recent searches are reused. A repeat with a new stamp must get the same
    // rows, and another publisher must never get the click addresses of the first.
    service::TTaobaoke_Items later{[] { return kStamp + 3600; }};
    const ATbk_Items_Info* rows = nullptr;
    Tbk_Items_Cond cond = ItemCond(Base());
    cond.keyword = "手机";
    ASSERT_TRUE(m_items.GetItems(cond, {}, rows));
    const ATbk_Items_Info first = *rows;
    ASSERT_TRUE(later.GetItems(cond, {}, rows));
    EXPECT_EQ(*rows, first);

    cond.pid = "mm_20022660_0_0";
    ASSERT_TRUE(later.GetItems(cond, {}, rows));
    EXPECT_EQ(NumIids(*rows), NumIids(first));
    EXPECT_NE((*rows)[0].click_url.find("pid=mm_20022660_0_0"), std::string::npos) << (*rows)[0].click_url;

    cond.pid = kPid;
    cond.page_no = "2";
    ASSERT_TRUE(m_items.GetItems(cond, {}, rows));
    EXPECT_TRUE((*rows)[0].title.empty()) << "page 2 of a four-item search must be empty";
}

TEST_F(ServiceTest, ItemSearchRoundTripsThroughTheClient) {
    struct Case {
        const char* name;
        std::function<void(Tbk_Items_Cond&)> edit;
        std::string total;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"category", [](Tbk_Items_Cond& c) { c.cid = "11"; }, "5", {"1002", "1001", "1004", "9000000000001", "1003"}},
        {"keyword as the search form sends it",
         [](Tbk_Items_Cond& c) { c.keyword = "手机"; },
         "4",
         {"1002", "1001", "2003", "1003"}},
        {"keyword and category",
         [](Tbk_Items_Cond& c) {
             c.keyword = "女装";
             c.cid = "1602";
         },
         "2",
         {"2002", "2003"}},
        {"category with the empty keyword the form sends",
         [](Tbk_Items_Cond& c) {
             c.cid = "16";
             c.keyword = "";
         },
         "3",
         {"2001", "2002", "2003"}},
        {"the word keyword, which the client signs but does not send",
         [](Tbk_Items_Cond& c) {
             c.cid = "";
             c.keyword = "keyword";
         },
         "1",
         {"3001"}},
        {"area group", [](Tbk_Items_Cond& c) { c.area = "江苏,浙江,上海"; }, "4", {"1004", "2001", "2002", "1003"}},
        {"price range in yuan as the form sends it",
         [](Tbk_Items_Cond& c) {
             c.start_price = "5580";
             c.end_price = "6998.99";
         },
         "1",
         {"1001"}},
        {"credit range by level name",
         [](Tbk_Items_Cond& c) {
             c.cid = "11";
             c.start_credit = "1diamond";
             c.end_credit = "5goldencrown";
         },
         "3",
         {"1002", "1001", "1004"}},
        {"guarantee",
         [](Tbk_Items_Cond& c) {
             c.cid = "11";
             c.guarantee = "true";
         },
         "3",
         {"1001", "1004", "1003"}},
        {"price ascending",
         [](Tbk_Items_Cond& c) {
             c.cid = "16";
             c.sort = "price_asc";
         },
         "3",
         {"2003", "2002", "2001"}},
        {"price descending",
         [](Tbk_Items_Cond& c) {
             c.cid = "1101";
             c.sort = "price_desc";
         },
         "4",
         {"1002", "1001", "1003", "9000000000001"}},
        {"credit descending",
         [](Tbk_Items_Cond& c) {
             c.cid = "1101";
             c.sort = "credit_desc";
         },
         "4",
         {"1001", "1002", "9000000000001", "1003"}},
        {"affiliate sales descending",
         [](Tbk_Items_Cond& c) {
             c.cid = "16";
             c.sort = "commissionNum_desc";
         },
         "3",
         {"2001", "2002", "2003"}},
        {"second page",
         [](Tbk_Items_Cond& c) {
             c.cid = "30";
             c.page_no = "2";
         },
         "46",
         {"7039", "7040", "7041", "7042", "7043", "7044"}},
        {"the form's defaults: whole price range, 5heart to 5goldencrown",
         [](Tbk_Items_Cond& c) {
             c.keyword = "手机";
             c.start_price = "0";
             c.end_price = "999999999";
             c.start_credit = "5heart";
             c.end_credit = "5goldencrown";
         },
         "3",
         {"1002", "1001", "2003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tbk_Items_Cond cond = ItemCond(Base());
        c.edit(cond);
        const ATbk_Items_Info* rows = nullptr;
        ASSERT_TRUE(m_items.GetItems(cond, {}, rows)) << m_items.LastFailure().detail;
        EXPECT_EQ(NumIids(*rows), c.ids);
        EXPECT_EQ((*rows)[0].total_results, c.ids.empty() ? "" : c.total);
    }
}

TEST_F(ServiceTest, ReplyValuesHaveTheProtocolFormats) {
    Tbk_Items_Cond cond = ItemCond(Base());
    cond.keyword = "iphone";
    const ATbk_Items_Info* rows = nullptr;
    ASSERT_TRUE(m_items.GetItems(cond, {}, rows));
    const Tbk_Items_Info& row = (*rows)[0];
    EXPECT_EQ(row.num_iid, "1001");
    EXPECT_EQ(row.nick, "数码小店");
    EXPECT_EQ(row.title, "苹果手机 <span class=H>iPhone</span> 15 全新");
    EXPECT_EQ(row.price, "5580.00");
    EXPECT_EQ(row.total_results, "2");
    EXPECT_EQ(row.pic_url, Base() + "pic/1001");
    EXPECT_EQ(row.click_url, Base() + "click?pid=mm_10011550_0_0&item=1001");
    EXPECT_EQ(row.shop_click_url, Base() + "click?pid=mm_10011550_0_0&shop=" + UrlComponentEncode("数码小店"));
    EXPECT_EQ(row.commission, "83.70");  // 5580.00 x 1.50%
    EXPECT_EQ(row.commission_rate, "150.00");
    EXPECT_EQ(row.commission_num, "50");
    EXPECT_EQ(row.commission_volume, "900.00");
    EXPECT_EQ(row.seller_credit_score, "20");
    EXPECT_EQ(row.item_location, "广东 深圳");
    EXPECT_EQ(row.volume, "310");
    // 64-bit item ids survive.
    EXPECT_EQ((*rows)[1].num_iid, "9000000000001");
    EXPECT_EQ((*rows)[1].title, "<span class=H>IPHONE</span> 保护膜 防摔");

    // Markup in a title arrives as the title's own text, unknown credit as an empty value.
    cond.keyword = "";
    cond.cid = "16";
    cond.sort = "price_asc";
    ASSERT_TRUE(m_items.GetItems(cond, {}, rows));
    EXPECT_EQ((*rows)[1].title, "韩版女装T恤 <b>特价</b> & 包邮");
    cond.cid = "110101";
    ASSERT_TRUE(m_items.GetItems(cond, {}, rows));
    EXPECT_EQ((*rows)[0].seller_credit_score, "");
    EXPECT_EQ((*rows)[0].item_location, "浙江 杭州");
}

// The client reads the service's replies straight from their bytes, without a tree; a reply
// it had to hand to the full parser would still read right, only several times slower.
TEST_F(ServiceTest, ItemRepliesAreReadWithoutATree) {
    struct Case {
        const char* name;
        std::function<void(Tbk_Items_Cond&)> edit;
        Tbk_Items_Info names;
    };
    Tbk_Items_Info sharedNames;
    sharedNames.title = "nick";
    const std::vector<Case> cases = {
        {"keyword with highlights", [](Tbk_Items_Cond& c) { c.keyword = "iphone"; }, {}},
        {"markup and & in a title",
         [](Tbk_Items_Cond& c) {
             c.cid = "16";
             c.sort = "price_asc";
         },
         {}},
        {"unknown credit", [](Tbk_Items_Cond& c) { c.cid = "110101"; }, {}},
        {"a full page", [](Tbk_Items_Cond& c) { c.cid = "30"; }, {}},
        {"no hits", [](Tbk_Items_Cond& c) { c.keyword = "nothing-has-this"; }, {}},
        {"two fields named alike", [](Tbk_Items_Cond& c) { c.cid = "11"; }, sharedNames},
    };
    platform::HttpClient http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tbk_Items_Cond cond = ItemCond(Base());
        c.edit(cond);
        const Tbk_Items_Info names = service::WithDefaultItemNames(c.names);
        const platform::HttpResult reply = http.Get(service::BuildItemsUrl(cond, names, kStamp));
        ASSERT_TRUE(reply.ok()) << reply.detail;

        ATbk_Items_Info plain;
        ASSERT_TRUE(service::ReadPlainItemsReply(reply.body, names, plain)) << reply.body.substr(0, 300);
        ATbk_Items_Info tree;
        platform::XmlDocument xml;
        ASSERT_EQ(xml.Parse(reply.body), platform::XmlError::None);
        service::ServiceFailure failure;
        ASSERT_TRUE(service::ParseItemsReply(xml.DocumentElement(), names, tree, failure));
        EXPECT_EQ(plain, tree);
    }
}

TEST_F(ServiceTest, OnlyTheRequestedFieldsAreSent) {
    const std::string url = Base() + "taobao/tbk_items.php?fields=title,bogus,price&cid=1102&stamp=1&pid=" + kPid +
                            "&sign=" + service::SignRequest(kPid, "1", "1102");
    platform::HttpClient http;
    const auto reply = http.Get(url);
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_NE(reply.body.find("<taobaoke_item><title>数码相机 单反套机</title><price>3500.00</price></taobaoke_item>"),
              std::string::npos)
        << reply.body;
    EXPECT_EQ(reply.body.find("bogus"), std::string::npos);
}

TEST_F(ServiceTest, RefusesRequestsWhoseSignatureDoesNotMatch) {
    Tbk_Items_Cond cond = ItemCond(Base());
    cond.cid = "11";
    const std::string good = service::BuildItemsUrl(cond, {}, kStamp);
    platform::HttpClient http;
    ASSERT_TRUE(http.Get(good).ok());

    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::vector<std::string> tampered = {
        replace(good, "&cid=11", "&cid=16"),
        replace(good, "&stamp=1700000000", "&stamp=1700000001"),
        replace(good, "&pid=mm_10011550_0_0", "&pid=mm_10011550_0_1"),
        replace(good, "&page_no=1", "&page_no=2"),
        good + "&cid=16",  // a second, unsigned copy of a parameter
        replace(good, "&sign=", "&sign=0"),
    };
    for (const std::string& url : tampered) {
        const RawReply reply = RawGet(m_service.Port(), url.substr(Base().size() - 1));
        EXPECT_EQ(reply.status, 400) << url;
        EXPECT_NE(reply.body.find("<error_response><code>"), std::string::npos) << url;
        EXPECT_EQ(reply.body.find("total_results"), std::string::npos) << url;
    }
    // The client sees a refusal as a failed search.
    Tb_Itemcats_Cond catCond;
    catCond.pid = "mm_10011550_0_0";
    catCond.url = Base() + "taobao/tbk_items.php";  // wrong script: signed for another condition text
    catCond.parent_cid = "0";
    const std::string wrong = service::BuildItemcatsUrl(catCond, {}, kStamp);
    EXPECT_EQ(RawGet(m_service.Port(), wrong.substr(Base().size() - 1)).status, 400);
}

TEST(ServiceStampTest, StampWindowWhenSwitchedOn) {
    ServiceOptions options;
    options.stampWindowSeconds = 300;
    options.clock = [] { return std::int64_t{kStamp}; };
    testing::RunningService running(options);
    const ATbk_Items_Info* rows = nullptr;
    for (const auto& [offset, accepted] : {std::pair{0, true}, std::pair{-300, true}, std::pair{299, true},
                                           std::pair{301, false}, std::pair{-3600 * 8, false}}) {
        service::TTaobaoke_Items client([offset = offset] { return kStamp + offset; });
        Tbk_Items_Cond cond = ItemCond(running.BaseUrl());
        cond.cid = "30";
        EXPECT_EQ(client.GetItems(cond, {}, rows), accepted) << offset;
    }
}

TEST_F(ServiceTest, CategoryListingThroughTheClient) {
    Tb_Itemcats_Cond cond;
    cond.pid = kPid;
    cond.url = Base() + "taobao/tb_itemcats.php";
    cond.parent_cid = "0";
    const ATb_Itemcats_Info* rows = nullptr;
    ASSERT_TRUE(m_cats.GetItemcats(cond, {}, rows)) << m_cats.LastFailure().detail;
    auto cids = [&] {
        std::vector<std::string> out;
        for (const Tb_Itemcats_Info& row : *rows) {
            if (row.cid.empty()) break;
            out.push_back(row.cid + ":" + row.name);
        }
        return out;
    };
    EXPECT_EQ(cids(), (std::vector<std::string>{"0:所有类目", "11:数码", "16:女装", "30:家居", "2813:其他"}));
    EXPECT_EQ((*rows)[1].is_parent, "true");
    EXPECT_EQ((*rows)[1].status, "normal");
    EXPECT_EQ((*rows)[1].sort_order, "1");
    EXPECT_EQ((*rows)[1].parent_cid, "0");
    EXPECT_EQ((*rows)[3].is_parent, "false");

    cond.parent_cid = "11";
    ASSERT_TRUE(m_cats.GetItemcats(cond, {}, rows));
    EXPECT_EQ(cids(), (std::vector<std::string>{"11:数码", "1102:相机", "1101:手机"}));

    cond.parent_cid = "";
    cond.cids = "1101,30,424242";
    ASSERT_TRUE(m_cats.GetItemcats(cond, {}, rows));
    EXPECT_EQ(cids(), (std::vector<std::string>{"1101:手机", "30:家居"}));

    std::string tooMany = "1";
    for (int i = 2; i <= 101; ++i) tooMany += "," + std::to_string(i);
    cond.cids = tooMany;
    EXPECT_FALSE(m_cats.GetItemcats(cond, {}, rows));

    cond.cids = "";
    cond.parent_cid = "424242";
    ASSERT_TRUE(m_cats.GetItemcats(cond, {}, rows));
    EXPECT_TRUE(cids().empty());
}

TEST_F(ServiceTest, CheckInReplyFollowsTheLineRule) {
    platform::HttpClient http;
    const std::string url = Base() + "taobao/I/ok_vm.php?pid=" + kPid;
    auto reply = http.Get(url);
    ASSERT_TRUE(reply.ok());
    auto values = CheckInValues(reply.body);
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[3], "");  // version: nothing published yet

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_service.DatabasePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO releases(version, package_name, file_name, published_at) VALUES"
                           "('v1.1', 'velmora-1.1', 'velmora 1.1.zip', 10), ('v0.9', 'old', 'old.zip', 5)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    reply = http.Get(url);
    ASSERT_TRUE(reply.ok());
    values = CheckInValues(reply.body);
    ASSERT_EQ(values.size(), 6u);
    // Line 4 package name, 5 version, 6 download address.
    EXPECT_EQ(values[2], "velmora-1.1");
    EXPECT_EQ(values[3], "v1.1");
    EXPECT_EQ(values[4], Base() + "releases/velmora%201.1.zip");

    for (const char* bad : {"", "?pid=", "?pid=mm_1_2", "?pid=%27%20OR%201%3D1", "?pid=mm_1_2_3%0D%0Aversion%3Dx"}) {
        const RawReply refused = RawGet(m_service.Port(), std::string("/taobao/I/ok_vm.php") + bad);
        EXPECT_EQ(refused.status, 400) << bad;
    }
}

// Signs whatever raw values it is given, so that odd values get past the signature check
// and reach the parameter checks behind it.
std::string SignedItemsTarget(std::vector<std::pair<std::string, std::string>> params) {
    std::string condition;
    for (const std::string_view name : {"cid", "area", "sort", "keyword", "page_no", "auto_send", "end_price",
                                        "guarantee", "end_credit", "start_price", "start_credit", "end_commissionNum",
                                        "end_commissionRate", "start_commissionNum", "start_commissionRate"}) {
        for (const auto& [key, value] : params) {
            if (key == name) condition += value;
        }
    }
    std::string pid = kPid;
    for (const auto& [key, value] : params) {
        if (key == "pid") pid = value;
    }
    std::string target = "/taobao/tbk_items.php?fields=title";
    for (const auto& [key, value] : params) {
        if (key != "pid") target += "&" + key + "=" + service::PercentEncode(value);
    }
    return target + "&stamp=1&pid=" + service::PercentEncode(pid) +
           "&sign=" + service::SignRequest(pid, "1", condition);
}

TEST_F(ServiceTest, HostileParametersGetAnErrorReplyNeverACrash) {
    const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
        {{"cid", "1"}, {"page_no", "0"}},
        {{"cid", "1"}, {"page_no", "100"}},
        {{"cid", "1"}, {"page_no", "99999999999999999999999"}},
        {{"cid", "1"}, {"page_no", "-1"}},
        {{"cid", "99999999999999999999"}},
        {{"cid", "-5"}},
        {{"cid", "1"}, {"sort", "price"}},
        {{"cid", "1"}, {"sort", "price_asc; DROP TABLE items"}},
        {{"cid", "1"}, {"start_price", "1e9"}},
        {{"cid", "1"}, {"end_price", "99999999999999999"}},
        {{"cid", "1"}, {"start_credit", "6heart"}},
        {{"cid", "1"}, {"guarantee", "yes"}},
        {{"keyword", "\xFF\xFE"}},
        {{"keyword", std::string(300, 'a')}},
        {{"area", "\xC0\xAF"}},
    };
    for (const auto& params : refused) {
        const std::string target = SignedItemsTarget(params);
        const RawReply reply = RawGet(m_service.Port(), target);
        EXPECT_EQ(reply.status, 400) << target;
        EXPECT_NE(reply.body.find("<error_response>"), std::string::npos) << target;
    }

    const std::vector<std::string> raw = {
        "/taobao/tbk_items.php?cid=1&keyword=%E6%89%8B%E6",  // truncated UTF-8 sequence
        "/taobao/tbk_items.php?cid=%G1",                     // malformed percent-encoding
        "/taobao/tbk_items.php?cid=1&keyword=%",             // dangling percent sign
        "/taobao/tbk_items.php",                             // nothing at all
        "/taobao/tbk_items.php?cid=1&stamp=1&pid=mm_1_2_3&sign=ABCDEF",
        "/taobao/tb_itemcats.php?parent_cid=0&stamp=99999999999&pid=mm_1_2_3&sign=0",
        "/taobao/tb_itemcats.php?cids=" + std::string(9000, '1'),
    };
    for (const std::string& target : raw) {
        const RawReply reply = RawGet(m_service.Port(), target);
        EXPECT_EQ(reply.status, 400) << target;
        EXPECT_NE(reply.body.find("<error_response>"), std::string::npos) << target;
    }

    // Injection texts in every parameter, correctly signed: refused or answered, but always
    // as a well-formed reply, never with the text echoed as markup, and the data intact.
    const std::vector<std::string> hostile = {"' OR '1'='1",
                                              "1; DROP TABLE items; --",
                                              "<script>alert(1)</script>",
                                              std::string("a\0b", 3),
                                              "%00%27",
                                              "../../etc/passwd",
                                              "手机' --"};
    const std::vector<std::string> names = {"cid",
                                            "area",
                                            "sort",
                                            "keyword",
                                            "page_no",
                                            "auto_send",
                                            "end_price",
                                            "guarantee",
                                            "end_credit",
                                            "start_price",
                                            "start_credit",
                                            "end_commissionNum",
                                            "end_commissionRate",
                                            "start_commissionNum",
                                            "start_commissionRate",
                                            "fields",
                                            "pid"};
    for (const std::string& name : names) {
        for (const std::string& value : hostile) {
            std::vector<std::pair<std::string, std::string>> params = {{name, value}};
            if (name != "cid") params.emplace_back("cid", "0");
            const RawReply reply = RawGet(m_service.Port(), SignedItemsTarget(params));
            SCOPED_TRACE(name + "=" + value);
            ASSERT_TRUE(reply.status == 200 || reply.status == 400) << reply.status;
            EXPECT_EQ(reply.body.find("<script>"), std::string::npos);
            platform::XmlDocument xml;
            EXPECT_EQ(xml.Parse(reply.body), platform::XmlError::None) << reply.body;
        }
    }
    Tbk_Items_Cond cond = ItemCond(Base());
    const ATbk_Items_Info* rows = nullptr;
    ASSERT_TRUE(m_items.GetItems(cond, {}, rows));
    EXPECT_EQ((*rows)[0].total_results, "55");
}

TEST_F(ServiceTest, ClicksRedirectOnlyToTheServicesOwnPagesAndAreCounted) {
    RawReply reply = RawGet(m_service.Port(), "/click?pid=mm_1_2_3&item=1001&url=http%3A%2F%2Fevil.example%2F");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.Header("Location"), Base() + "item/1001");
    reply = RawGet(m_service.Port(), "/click?pid=mm_1_2_3&shop=" + UrlComponentEncode("衣橱"));
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.Header("Location"), Base() + "shop/" + UrlComponentEncode("衣橱"));
    // A shop that is a path or an address stays a shop name inside our own /shop/ page.
    reply = RawGet(m_service.Port(), "/click?pid=mm_1_2_3&shop=%2F%2Fevil.example");
    EXPECT_EQ(reply.Header("Location"), Base() + "shop/%2F%2Fevil.example");

    EXPECT_EQ(RawGet(m_service.Port(), "/click?pid=bad&item=1001").status, 400);
    EXPECT_EQ(RawGet(m_service.Port(), "/click?pid=mm_1_2_3&item=424242").status, 404);
    EXPECT_EQ(RawGet(m_service.Port(), "/click?pid=mm_1_2_3").status, 400);

    const RawReply item = RawGet(m_service.Port(), "/item/2002");
    EXPECT_EQ(item.status, 200);
    EXPECT_NE(item.body.find("韩版女装T恤 &lt;b&gt;特价&lt;/b&gt; &amp; 包邮"), std::string::npos);
    const RawReply shop = RawGet(m_service.Port(), "/shop/" + UrlComponentEncode("衣橱"));
    EXPECT_EQ(shop.status, 200);
    EXPECT_NE(shop.body.find("/item/2001"), std::string::npos);
    EXPECT_NE(shop.body.find("/item/2002"), std::string::npos);

    const RawReply stats = RawGet(m_service.Port(), "/taobao/I/count.html?pid=mm_1_2_3");
    EXPECT_EQ(stats.status, 200);
    // Loads 1, item clicks 1, shop clicks 2 for the publisher.
    EXPECT_NE(stats.body.find("<tr><td>mm_1_2_3</td><td>1</td><td>1</td><td>2</td></tr>"), std::string::npos)
        << stats.body;
    EXPECT_NE(RawGet(m_service.Port(), "/taobao/I/count.html").body.find("Page loads: 2"), std::string::npos);
}

TEST_F(ServiceTest, ClicksRedirectedWhileAnImportWritesAreRecorded) {
    {
        testing::WriteLock importing(m_service.DatabasePath());
        ASSERT_TRUE(importing.Held());
        EXPECT_EQ(RawGet(m_service.Port(), "/click?pid=mm_1_2_3&item=1001").status, 302);
        EXPECT_EQ(RawGet(m_service.Port(), "/click?pid=mm_1_2_3&shop=" + UrlComponentEncode("衣橱")).status, 302);
    }
    // Stored once the import is over, without another request asking for it.
    std::string page;
    for (int i = 0; i < 100 && page.find("Clicks: 2<") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        page = RawGet(m_service.Port(), "/taobao/I/count.html").body;
    }
    EXPECT_NE(page.find("Clicks: 2<"), std::string::npos) << page;
    EXPECT_NE(page.find("<tr><td>mm_1_2_3</td><td>0</td><td>1</td><td>1</td></tr>"), std::string::npos) << page;
}

TEST_F(ServiceTest, PicturesAndCreditIcons) {
    for (const char* target : {"/pic/1001_b.jpg", "/pic/1001_sum.jpg"}) {
        const RawReply reply = RawGet(m_service.Port(), target);
        EXPECT_EQ(reply.status, 200) << target;
        EXPECT_EQ(reply.Header("Content-Type"), "image/png") << target;
        EXPECT_EQ(reply.body.rfind("\x89PNG", 0), 0u) << target;
    }
    struct Icon {
        const char* target;
        int width;  // 16 pixels for each shape
    };
    for (const Icon& icon : {Icon{"/icons/newrank/b_red_1.gif", 16}, Icon{"/icons/newrank/s_cap_3.gif", 48},
                             Icon{"/icons/newrank/s_crown_5.gif", 80}}) {
        const RawReply reply = RawGet(m_service.Port(), icon.target);
        EXPECT_EQ(reply.status, 200) << icon.target;
        EXPECT_EQ(reply.Header("Content-Type"), "image/png") << icon.target;
        EXPECT_EQ(reply.Header("Cache-Control"), "max-age=86400") << icon.target;
        const testing::DecodedPng image = testing::DecodePng(reply.body);
        EXPECT_EQ(image.width, icon.width) << icon.target;
        EXPECT_EQ(image.height, 16) << icon.target;
        EXPECT_EQ(image.channels, 4) << icon.target;
    }
    for (const char* target : {"/pic/424242_b.jpg", "/pic/abc_b.jpg", "/icons/newrank/b_red_6.gif",
                               "/icons/newrank/b_red_1", "/icons/newrank/b_red_1.png", "/icons/newrank/b_red_1.gif.gif",
                               "/icons/newrank/../pic/1001_b.jpg", "/nothing"}) {
        EXPECT_EQ(RawGet(m_service.Port(), target).status, 404) << target;
    }
}

// Which pixels of a product picture the shape covers: those clearly off the ground's colour.
std::vector<bool> ShapeMask(const std::string& png) {
    const testing::DecodedPng image = testing::DecodePng(png);
    const auto ground = image.At(0, 0);
    std::vector<bool> mask;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto p = image.At(x, y);
            mask.push_back(std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 60);
        }
    }
    return mask;
}

// How many pixels two masks disagree on.
std::size_t MaskDifference(const std::vector<bool>& a, const std::vector<bool>& b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) differ += a[i] != b[i] ? 1 : 0;
    return differ + std::max(a.size(), b.size()) - std::min(a.size(), b.size());
}

// An item's picture is drawn by its top-level category, however deep its own category lies:
// the dresses, T-shirts and phone cases under 女装 share a shape, the phones, the old
// people's phone and the camera under 数码 share another, and the two differ.
TEST_F(ServiceTest, PicturesFollowTheItemsTopCategory) {
    const auto mask = [this](int item) {
        const RawReply reply = RawGet(m_service.Port(), "/pic/" + std::to_string(item) + "_sum.jpg");
        EXPECT_EQ(reply.status, 200) << item;
        return ShapeMask(reply.body);
    };
    const std::size_t pixels = 78 * 78;
    const std::size_t edges = pixels / 50;  // smoothed edges shade a little differently per colour
    const std::vector<bool> clothes = mask(2001);
    const std::vector<bool> digital = mask(1001);
    for (const int item : {2002, 2003}) EXPECT_LE(MaskDifference(mask(item), clothes), edges) << item;
    for (const int item : {1002, 1003, 1004}) EXPECT_LE(MaskDifference(mask(item), digital), edges) << item;
    EXPECT_GT(MaskDifference(clothes, digital), pixels / 10);
    // An item whose category the tree does not know still gets a picture.
    EXPECT_EQ(RawGet(m_service.Port(), "/pic/5001_b.jpg").status, 200);
}

TEST_F(ServiceTest, ReleasesAreServedByBareNameOnly) {
    const auto folder = m_service.Folder() / "releases";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "velmora 1.1.zip", std::ios::binary) << std::string("PK\x03\x04zipbytes", 12);
    std::filesystem::create_symlink(m_service.DatabasePath(), folder / "link.zip");

    const RawReply good = RawGet(m_service.Port(), "/releases/velmora%201.1.zip");
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.body, std::string("PK\x03\x04zipbytes", 12));
    EXPECT_EQ(good.Header("Content-Type"), "application/zip");
    for (const char* target :
         {"/releases/..%2Fcatalogue.db", "/releases/%2E%2E", "/releases/", "/releases/.", "/releases/..%5Ccatalogue.db",
          "/releases/link.zip", "/releases/missing.zip", "/releases/%00"}) {
        EXPECT_EQ(RawGet(m_service.Port(), target).status, 404) << target;
    }
}

TEST(ServiceSlowClientTest, SlowClientsDoNotStopANormalOne) {
    httpd::HttpServerOptions serverOptions;
    serverOptions.connectionTimeoutSeconds = 30;
    serverOptions.perAddressConnectionLimit = 256;  // the slow clients and the normal one share 127.0.0.1
    testing::RunningService running({}, serverOptions);
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = Connect(running.Port());
        if (fd >= 0) slow.push_back(fd);
    }
    ASSERT_GE(slow.size(), 190u);
    std::atomic<bool> stop{false};
    std::thread dribble([&] {
        const std::string header = "GET /taobao/I/count.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: abcdefghij";
        for (std::size_t k = 0; k < header.size() && !stop; ++k) {
            for (const int fd : slow) ::send(fd, &header[k], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::HttpClient http;
    http.SetReadTimeoutMs(10000);
    const auto reply = http.Get(running.BaseUrl() + "taobao/I/ok_vm.php?pid=mm_1_2_3");
    stop = true;
    dribble.join();
    for (const int fd : slow) ::close(fd);
    ASSERT_TRUE(reply.ok()) << reply.detail;
    EXPECT_NE(reply.body.find("version="), std::string::npos);
}

}  // namespace
}  // namespace velmora::server
