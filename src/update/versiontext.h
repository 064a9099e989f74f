#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::update {

// The numbers of a version text such as "v1.0" or "v1.10.2": an optional leading "v" or
// "V", then decimal numbers of one to nine digits joined by single dots. Nothing else is
// allowed, not even a space, so that a text that is no version is never read as one.
std::optional<std::vector<std::uint32_t>> ParseVersion(std::string_view text);

// Whether `candidate` is a later version than `running`: number by number from the left, a
// missing number counting as 0, so "v1.10" is later than "v1.9" and "v1" is the same as
// "v1.0.0". False when either text is no version: an order that cannot be told is no
// reason to replace the program.
bool IsNewerVersion(std::string_view candidate, std::string_view running);

}  // namespace velmora::update
