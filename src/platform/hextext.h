#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// 0..15 for a hexadecimal digit of either case, -1 for anything else.
int HexDigitValue(char c);

// The digit for 0..15.
char UpperHexDigit(unsigned value);
char LowerHexDigit(unsigned value);

// Appends the two upper-case digits of one byte ("%" and these make a percent escape).
void AppendUpperHexByte(std::string& out, unsigned char byte);

// Lower-case hexadecimal, and back; HexDecode accepts either case and refuses anything
// else, an odd length included.
std::string HexEncode(std::string_view bytes);
std::optional<std::string> HexDecode(std::string_view hex);

// Exactly `length` digits 0-9 and a-f (a digest as text).
bool IsLowerHex(std::string_view text, std::size_t length);

}  // namespace velmora::platform
