#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "service/records.h"

namespace velmora::view::test {

using Rows = std::array<service::Tbk_Items_Info, 40>;

inline constexpr const char* kIconBase = "http://img.example.com/";

// The row behind the item fixtures: Chinese texts, a highlight span in the title and
// addresses with & and = as the service sends them.
inline service::Tbk_Items_Info SampleRow() {
    service::Tbk_Items_Info row;
    row.nick = "小店铺";
    row.title = "<span class=h>连衣裙</span> 2024夏季新款";
    row.price = "12.50";
    row.pic_url = "http://img.example.com/bao/uploaded/i1/T1abc.jpg";
    row.click_url = "http://s.click.example.com/t?e=zGU34&pid=mm_1_2_3&unid=0";
    row.shop_click_url = "http://shop.example.com/t?e=abc&spm=1";
    row.seller_credit_score = "6";
    row.item_location = "浙江 杭州";
    row.volume = "1234";
    return row;
}

inline std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VIEW_FIXTURE_DIR) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The item fixtures are written for item index 7.
inline std::string ItemFixtureAt(const std::string& name, std::size_t index) {
    std::string item = ReadFixture(name);
    const std::string marker = "OnPic(7)";
    item.replace(item.find(marker), marker.size(), "OnPic(" + std::to_string(index) + ")");
    return item;
}

}  // namespace velmora::view::test
