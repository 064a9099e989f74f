/*
 * Checks how a search or category condition becomes a signed request URL. The builders send the
 * requested element names, then the non-empty conditions in a fixed query order, then stamp, pid
 * and a signature. The signature covers the condition values joined in a separate signing order.
 * The acceptability checks decide whether a condition is complete enough to send. Expected
 * signatures are hand-worked constants or are recomputed with SignRequest, so a change to either
 * order fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/md5.h"
#include "service/signing.h"
#include "service/taobao_itemcats.h"
#include "service/taobaoke_items.h"

namespace velmora::service {
namespace {

constexpr std::int32_t kStamp = 1262304000;
// The element list sent when the caller names no elements: fourteen default names, comma-joined,
// in the order the builder emits them.
constexpr const char* kDefaultFields =
    "fields=nick,title,price,pic_url,num_iid,click_url,commission,commission_num,commission_rate,"
    "commission_volume,shop_click_url,seller_credit_score,item_location,volume";

// Fills the condition the way a first search does. Area and the commission bounds stay empty, so
// they are left out of the query.
Tbk_Items_Cond ProgramSearch(std::string keyword) {
    Tbk_Items_Cond cond;
    cond.cid = "0";
    cond.pid = "mm_10011550_0_0";
    cond.url = "http://127.0.0.1:8686/taobao/tbk_items.php";
    cond.sort = "commissionVolume_desc";
    cond.keyword = std::move(keyword);
    cond.start_price = "0";
    cond.end_price = "999999999";
    cond.page_no = "1";
    cond.start_credit = "5heart";
    cond.end_credit = "5goldencrown";
    return cond;
}

TEST(BuildItemsUrl, ChineseKeywordIsSentAsPercentEncodedUtf8AndSignedRaw) {
    // Signature worked out by hand with md5sum over the condition text
    // "0commissionVolume_desc手机19999999995goldencrown05heart".
    const std::string expected = std::string("http://127.0.0.1:8686/taobao/tbk_items.php?") + kDefaultFields +
                                 "&cid=0&sort=commissionVolume_desc&keyword=%E6%89%8B%E6%9C%BA"
                                 "&start_price=0&end_price=999999999&page_no=1&start_credit=5heart"
                                 "&end_credit=5goldencrown&stamp=1262304000&pid=mm_10011550_0_0"
                                 "&sign=4af2a6659b8f0390078ff7a46db026f3";
    // The keyword goes into the URL percent-encoded byte by byte, but the signature takes its raw
    // UTF-8 bytes.
    EXPECT_EQ(BuildItemsUrl(ProgramSearch("\xe6\x89\x8b\xe6\x9c\xba"), {}, kStamp), expected);
}

TEST(BuildItemsUrl, KeywordSpecialValues) {
    Tbk_Items_Cond cond;
    cond.cid = "16";
    cond.pid = "mm_1_2_3";
    cond.url = "http://h/s.php";
    // Only cid is set, so every other empty condition is dropped from the query; keyword is the
    // one empty value still written.
    const std::string prefix = std::string("http://h/s.php?") + kDefaultFields + "&cid=16";

    // An empty keyword is still sent, with nothing after the equals sign.
    EXPECT_EQ(BuildItemsUrl(cond, {}, kStamp),
              prefix + "&keyword=&stamp=1262304000&pid=mm_1_2_3&sign=447200107be58bdfc1f17b7b869dfcd6");

    // The literal "keyword" is not sent but is signed ("16keyword").
    cond.keyword = "keyword";
    EXPECT_EQ(BuildItemsUrl(cond, {}, kStamp),
              prefix + "&stamp=1262304000&pid=mm_1_2_3&sign=44cd2886a6d2d2b893927b798937e161");
}

TEST(BuildItemsUrl, EveryParameterInQueryOrderAndSignedInSigningOrder) {
    Tbk_Items_Cond cond;
    // Setting each field by index to "v" plus its own name makes every value name its field, so
    // both orders can be read straight from the expected strings.
    for (std::size_t i = 0; i < Tbk_Items_Cond::kFieldCount; ++i) {
        cond[i] = std::string("v") + Tbk_Items_Cond::kFields.names[i];
    }
    cond.url = "http://h/s.php";
    // An area of "a,b" shows that area is percent-encoded in full, comma included, while most
    // other values go out raw.
    cond.area = "a,b";
    // The signing order traced from the values: cid, area, sort, keyword, page_no, auto_send,
    // end_price, guarantee, end_credit, start_price, start_credit, then the end and start
    // commission numbers and rates, with no separators.
    const std::string condition =
        "vcida,bvsortvkeywordvpage_novauto_sendvend_pricevguaranteevend_credit"
        "vstart_pricevstart_creditvend_commissionNumvend_commissionRate"
        "vstart_commissionNumvstart_commissionRate";
    EXPECT_EQ(ItemsConditionText(cond), condition);
    const std::string expected =
        std::string("http://h/s.php?") + kDefaultFields +
        "&cid=vcid&auto_send=vauto_send&area=%61%2C%62&sort=vsort&start_commissionNum=vstart_commissionNum"
        "&end_commissionNum=vend_commissionNum&start_commissionRate=vstart_commissionRate"
        "&end_commissionRate=vend_commissionRate&keyword=%76%6B%65%79%77%6F%72%64&start_price=vstart_price"
        "&end_price=vend_price&page_no=vpage_no&start_credit=vstart_credit&end_credit=vend_credit"
        "&guarantee=vguarantee&stamp=-5&pid=vpid&sign=" +
        SignRequest("vpid", "-5", condition);
    // A negative stamp is written as "-5" in the query and in the signature alike.
    EXPECT_EQ(BuildItemsUrl(cond, {}, -5), expected);
}

TEST(BuildItemsUrl, CallerSuppliedElementNamesReplaceDefaults) {
    Tbk_Items_Info names;
    names.title = "item_title";
    names.total_results = "ignored";  // position 3 is never requested
    names.volume = "sold";
    const Tbk_Items_Cond cond = ProgramSearch("abc");
    // Names left empty in names fall back to the defaults, so only title and volume change in the
    // fields list.
    const std::string url = BuildItemsUrl(cond, names, kStamp);
    EXPECT_TRUE(url.starts_with(std::string("http://127.0.0.1:8686/taobao/tbk_items.php?") +
                                "fields=nick,item_title,price,pic_url,num_iid,click_url,commission,commission_num,"
                                "commission_rate,commission_volume,shop_click_url,seller_credit_score,"
                                "item_location,sold&cid=0&"))
        << url;
    // Element names do not take part in the signature.
    const auto signature = [](const std::string& u) { return u.substr(u.size() - 32); };
    // The signature is the last 32 characters, the length of an MD5 hex digest.
    EXPECT_EQ(signature(url), signature(BuildItemsUrl(cond, {}, kStamp)));
}

TEST(ItemsCondAcceptable, NeedsPidUrlAndCidOrKeyword) {
    struct Case {
        const char* pid;
        const char* url;
        const char* cid;
        const char* keyword;
        bool accepted;
    };
    // Each rejected row breaks one rule. pid and url must be non-empty, and so must cid or
    // keyword. The literal "keyword" still counts, though it is never sent.
    const Case cases[] = {
        {"p", "u", "", "k", true}, {"p", "u", "1", "", true},  {"p", "u", "", "keyword", true},
        {"p", "u", "", "", false}, {"", "u", "1", "k", false}, {"p", "", "1", "k", false},
    };
    for (const Case& c : cases) {
        Tbk_Items_Cond cond;
        cond.pid = c.pid;
        cond.url = c.url;
        cond.cid = c.cid;
        cond.keyword = c.keyword;
        cond.area = "x";
        cond.sort = "y";
        EXPECT_EQ(ItemsCondAcceptable(cond), c.accepted) << c.pid << "|" << c.url << "|" << c.cid << "|" << c.keyword;
    }
}

TEST(BuildItemcatsUrl, ProgramRequestAndValuesSentUnencoded) {
    Tb_Itemcats_Cond cond;
    cond.pid = "mm_10011550_0_0";
    cond.url = "http://127.0.0.1:8686/taobao/tb_itemcats.php";
    cond.parent_cid = "0";
    // Condition text "0"; signature worked out by hand with md5sum.
    EXPECT_EQ(BuildItemcatsUrl(cond, {}, kStamp),
              "http://127.0.0.1:8686/taobao/tb_itemcats.php?fields=cid,name,status,is_parent,sort_order,parent_cid"
              "&parent_cid=0&stamp=1262304000&pid=mm_10011550_0_0&sign=a29eafc5ccf83450a032d861391c4c85");

    // A cids value containing "&" is copied into the query unescaped. With parent_cid emptied, the
    // condition text is just the cids value.
    cond.cids = "16,30&x";
    cond.parent_cid = "";
    Tb_Itemcats_Info names;
    names.name = "title";
    EXPECT_EQ(BuildItemcatsUrl(cond, names, 7),
              "http://127.0.0.1:8686/taobao/tb_itemcats.php?fields=cid,title,status,is_parent,sort_order,parent_cid"
              "&cids=16,30&x&stamp=7&pid=mm_10011550_0_0&sign=" +
                  SignRequest("mm_10011550_0_0", "7", "16,30&x"));
}

TEST(ItemcatsCondAcceptable, NeedsPidUrlAndCidsOrParent) {
    // The aggregate order is pid, url, cids, parent_cid, so this starts with parent 0 and no cids.
    Tb_Itemcats_Cond cond{"p", "u", "", "0"};
    EXPECT_TRUE(ItemcatsCondAcceptable(cond));
    cond.parent_cid = "";
    EXPECT_FALSE(ItemcatsCondAcceptable(cond));
    cond.cids = "1,2";
    EXPECT_TRUE(ItemcatsCondAcceptable(cond));
    cond.pid = "";
    EXPECT_FALSE(ItemcatsCondAcceptable(cond));
    cond.pid = "p";
    cond.url = "";
    EXPECT_FALSE(ItemcatsCondAcceptable(cond));
}

}  // namespace
}  // namespace velmora::service
