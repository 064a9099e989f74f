#pragma once

#include <CLI/CLI.hpp>

namespace velmora::cli {

// Checks of the condition options against what the service takes, so that a value it would
// refuse is wrong usage here, named with the values the option takes, and nothing is sent.
// Each refuses with a reason that CLI11 prefixes with the option's name.

// A page number from 1 to the last page the service serves.
CLI::Validator PageNumber();
// One of the five sort keys.
CLI::Validator SortKeyName();
// One of the twenty seller credit level names.
CLI::Validator CreditLevelName();
// A price in yuan: whole yuan with at most two decimals, as the service reads prices.
CLI::Validator Price();
// A category id: a whole number from 0.
CLI::Validator CategoryId();
// Category ids joined by commas.
CLI::Validator CategoryIdList();

}  // namespace velmora::cli
