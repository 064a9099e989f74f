/*
 * Gives each record its field table, which pairs every position with a member and with the default
 * element name sent for it, so that the records' operator[] and the default names follow one fixed
 * order; it also empties item rows in place. The two lists in each table must stay the same length
 * and in the same order.
 */
#include "service/records.h"

namespace velmora::service {

using C = Tbk_Items_Cond;
// Entry i of the member list and entry i of the name list describe the same field, so reordering
// one list without the other would send one condition under another's name.
const detail::FieldTable<C, C::kFieldCount> C::kFields{
    {&C::cid, &C::pid, &C::auto_send, &C::area, &C::url, &C::sort, &C::start_commissionNum, &C::end_commissionNum,
     &C::start_commissionRate, &C::end_commissionRate, &C::keyword, &C::start_price, &C::end_price, &C::page_no,
     &C::start_credit, &C::end_credit, &C::guarantee},
    {"cid", "pid", "auto_send", "area", "url", "sort", "start_commissionNum", "end_commissionNum",
     "start_commissionRate", "end_commissionRate", "keyword", "start_price", "end_price", "page_no", "start_credit",
     "end_credit", "guarantee"}};

using I = Tbk_Items_Info;
// This order fixes what kTotalResultsIndex (3) selects, so total_results must stay the fourth
// member here and in the name list.
const detail::FieldTable<I, I::kFieldCount> I::kFields{
    {&I::nick, &I::title, &I::price, &I::total_results, &I::pic_url, &I::num_iid, &I::click_url, &I::commission,
     &I::commission_num, &I::commission_rate, &I::commission_volume, &I::shop_click_url, &I::seller_credit_score,
     &I::item_location, &I::volume},
    {"nick", "title", "price", "total_results", "pic_url", "num_iid", "click_url", "commission", "commission_num",
     "commission_rate", "commission_volume", "shop_click_url", "seller_credit_score", "item_location", "volume"}};

using CC = Tb_Itemcats_Cond;
const detail::FieldTable<CC, CC::kFieldCount> CC::kFields{{&CC::pid, &CC::url, &CC::cids, &CC::parent_cid},
                                                          {"pid", "url", "cids", "parent_cid"}};

using CI = Tb_Itemcats_Info;
const detail::FieldTable<CI, CI::kFieldCount> CI::kFields{
    {&CI::cid, &CI::name, &CI::status, &CI::is_parent, &CI::sort_order, &CI::parent_cid},
    {"cid", "name", "status", "is_parent", "sort_order", "parent_cid"}};

// Walks the fields by position through operator[], so it reaches exactly the members listed in
// Tbk_Items_Info::kFields, all fifteen.
void ClearItemRows(ATbk_Items_Info& rows) {
    for (Tbk_Items_Info& row : rows) {
        for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
            row[i].clear();
        }
    }
}

}  // namespace velmora::service
