#pragma once

#include <string>
#include <string_view>

namespace velmora::service {

// The MD5 digest of the bytes of `text` (no terminator, no transcoding) as 32 lowercase
// hexadecimal characters. Used for request signatures and for the query fingerprints of
// the result tabs.
std::string Md5Hex(std::string_view text);

}  // namespace velmora::service
