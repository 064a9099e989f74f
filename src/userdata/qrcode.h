#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "userdata/result.h"

namespace velmora::userdata {

// A QR code as a square of modules, without its quiet zone: whoever draws it leaves at least
// kQrQuietZone light modules on every side, or scanners may not find it.
struct QrCode {
    int size = 0;                       // modules per side
    std::vector<std::uint8_t> modules;  // size * size, row after row from the top left; 1 dark, 0 light

    bool Dark(int x, int y) const {
        return modules[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] != 0;
    }
};

inline constexpr int kQrQuietZone = 4;

// The text's bytes (UTF-8 as they are) in byte mode with error correction level M, in the
// smallest version that holds them. Invalid for an empty text and for one too long for any
// version (over about 2300 bytes).
Result<QrCode> EncodeQrCode(std::string_view text);

}  // namespace velmora::userdata
