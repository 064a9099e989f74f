#include "replies/requestcheck.h"

#include <gtest/gtest.h>

#include <optional>

#include "index/indexvalues.h"
#include "service/creditlevels.h"

namespace velmora::server {
namespace {

TEST(RequestCheckTest, PublisherIdsAndCreditNames) {
    for (const char* good : {"mm_10011550_0_0", "mm_1_2_3"}) EXPECT_TRUE(IsPublisherId(good)) << good;
    for (const char* bad :
         {"", "mm_", "mm_1_2", "mm_1_2_3_4", "mm_1__3", "MM_1_2_3", "mm_1_2_3 ", "mm_a_2_3", "mm_1_2_3'--"}) {
        EXPECT_FALSE(IsPublisherId(bad)) << bad;
    }
    EXPECT_EQ(service::CreditLevelScore("1heart"), 1);
    EXPECT_EQ(service::CreditLevelScore("5heart"), 5);
    EXPECT_EQ(service::CreditLevelScore("1diamond"), 6);
    EXPECT_EQ(service::CreditLevelScore("3crown"), 13);
    EXPECT_EQ(service::CreditLevelScore("5goldencrown"), 20);
    for (const char* bad : {"", "0heart", "6heart", "heart", "1Heart", "1goldcrown", "11heart"}) {
        EXPECT_EQ(service::CreditLevelScore(bad), 0) << bad;
    }
    EXPECT_EQ(ParseSortKey("commissionVolume_desc"), SortKey::CommissionVolumeDesc);
    EXPECT_EQ(ParseSortKey("price_asc"), SortKey::PriceAsc);
    EXPECT_EQ(ParseSortKey("price_desc"), SortKey::PriceDesc);
    EXPECT_EQ(ParseSortKey("credit_desc"), SortKey::CreditDesc);
    EXPECT_EQ(ParseSortKey("commissionNum_desc"), SortKey::CommissionNumDesc);
    EXPECT_EQ(ParseSortKey("Price_asc"), std::nullopt);
}

}  // namespace
}  // namespace velmora::server
