#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

// One option a subcommand accepts: "--name VALUE", "--name=VALUE", or a bare "--name" flag.
struct OptionDef {
    std::string_view name;  // without the leading "--"
    bool takesValue = true;
};

// The options given on a command line; a flag maps to an empty value. A later repetition of an
// option replaces the earlier one.
class Options final {
public:
    // Parses `args` (the words after the subcommand). On a usage error answers nullopt and puts
    // a one-line reason into `error`.
    static std::optional<Options> Parse(const std::vector<std::string>& args, const std::vector<OptionDef>& defs,
                                        std::string& error);

    bool Has(std::string_view name) const { return m_values.find(std::string(name)) != m_values.end(); }
    // The option's value, or an empty text when it was not given.
    std::string Value(std::string_view name) const;

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

// Splits "a,b,,c" at commas; an empty text gives no parts.
std::vector<std::string> SplitList(std::string_view text);

}  // namespace velmora::cli
