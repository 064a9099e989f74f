#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace velmora::service {

// The records exchanged with the service are flat sequences of texts, one field per protocol
// value, in a fixed order; an empty text means "not given". The order matters: element-name
// records and result rows are walked by position, so each record also offers indexed access.
// Texts are UTF-8.

namespace detail {
template <typename Record, std::size_t N>
struct FieldTable {
    std::array<std::string Record::*, N> members;
    std::array<const char*, N> names;
};
}  // namespace detail

// The item search conditions, 17 texts.
struct Tbk_Items_Cond {
    std::string cid;
    std::string pid;
    std::string auto_send;
    std::string area;
    std::string url;
    std::string sort;
    std::string start_commissionNum;
    std::string end_commissionNum;
    std::string start_commissionRate;
    std::string end_commissionRate;
    std::string keyword;
    std::string start_price;
    std::string end_price;
    std::string page_no;
    std::string start_credit;
    std::string end_credit;
    std::string guarantee;

    static constexpr std::size_t kFieldCount = 17;
    static const detail::FieldTable<Tbk_Items_Cond, kFieldCount> kFields;
    std::string& operator[](std::size_t i) { return this->*kFields.members[i]; }
    const std::string& operator[](std::size_t i) const { return this->*kFields.members[i]; }
    bool operator==(const Tbk_Items_Cond&) const = default;
};

// One item row, or the element names to read each field from; 15 texts.
// Position 3 (total_results) carries the reply's total in a row and has no element name.
struct Tbk_Items_Info {
    std::string nick;
    std::string title;
    std::string price;
    std::string total_results;
    std::string pic_url;
    std::string num_iid;
    std::string click_url;
    std::string commission;
    std::string commission_num;
    std::string commission_rate;
    std::string commission_volume;
    std::string shop_click_url;
    std::string seller_credit_score;
    std::string item_location;
    std::string volume;

    static constexpr std::size_t kFieldCount = 15;
    static constexpr std::size_t kTotalResultsIndex = 3;
    static const detail::FieldTable<Tbk_Items_Info, kFieldCount> kFields;
    std::string& operator[](std::size_t i) { return this->*kFields.members[i]; }
    const std::string& operator[](std::size_t i) const { return this->*kFields.members[i]; }
    bool operator==(const Tbk_Items_Info&) const = default;
};

inline constexpr std::size_t kItemRowCount = 64;
using ATbk_Items_Info = std::array<Tbk_Items_Info, kItemRowCount>;

// Empties every field of every row, keeping the texts' storage for the next reply.
void ClearItemRows(ATbk_Items_Info& rows);

// The category request conditions, 4 texts.
struct Tb_Itemcats_Cond {
    std::string pid;
    std::string url;
    std::string cids;
    std::string parent_cid;

    static constexpr std::size_t kFieldCount = 4;
    static const detail::FieldTable<Tb_Itemcats_Cond, kFieldCount> kFields;
    std::string& operator[](std::size_t i) { return this->*kFields.members[i]; }
    const std::string& operator[](std::size_t i) const { return this->*kFields.members[i]; }
    bool operator==(const Tb_Itemcats_Cond&) const = default;
};

// One category row, or the element names to read each field from; 6 texts.
struct Tb_Itemcats_Info {
    std::string cid;
    std::string name;
    std::string status;
    std::string is_parent;
    std::string sort_order;
    std::string parent_cid;

    static constexpr std::size_t kFieldCount = 6;
    static const detail::FieldTable<Tb_Itemcats_Info, kFieldCount> kFields;
    std::string& operator[](std::size_t i) { return this->*kFields.members[i]; }
    const std::string& operator[](std::size_t i) const { return this->*kFields.members[i]; }
    bool operator==(const Tb_Itemcats_Info&) const = default;
};

inline constexpr std::size_t kCategoryRowCount = 101;
using ATb_Itemcats_Info = std::array<Tb_Itemcats_Info, kCategoryRowCount>;

}  // namespace velmora::service
