#pragma once

#include <cstddef>
#include <string>

#include "service/records.h"

namespace velmora::update {

// The check-in reply: six texts, empty when absent. The field order is the record's own and
// differs from the order of the reply's lines (see TOK::CheckIn); indexed access walks the
// record's order.
struct SOFT_INFO {
    std::string extra_a;       // reply line 3; read by nothing
    std::string extra_b;       // reply line 7; read by nothing
    std::string download_url;  // reply line 6; where the update package lies
    std::string package_name;  // reply line 4; the package's bare file name
    std::string extra_c;       // reply line 2; read by nothing
    std::string version;       // reply line 5; the published version text

    static constexpr std::size_t kFieldCount = 6;
    static const service::detail::FieldTable<SOFT_INFO, kFieldCount> kFields;
    std::string& operator[](std::size_t i) { return this->*kFields.members[i]; }
    const std::string& operator[](std::size_t i) const { return this->*kFields.members[i]; }
    bool operator==(const SOFT_INFO&) const = default;
};

}  // namespace velmora::update
