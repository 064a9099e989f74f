/*
 * A small option parser: Parse checks each word against the OptionDef list and fills a
 * name-to-value map, which Has and Value read back; SplitList splits comma lists.
 */
#include "options.h"

#include <algorithm>

namespace velmora::cli {

std::optional<Options> Options::Parse(const std::vector<std::string>& args, const std::vector<OptionDef>& defs,
                                      std::string& error) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Each word must be "--" plus a name; bare words, "-x" and a lone "--" are refused.
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            error = "unexpected argument \"" + word + "\"";
            return std::nullopt;
        }
        std::string name = word.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so "--keyword=a=b" gives "a=b" and "--keyword=" gives an empty
        // value.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto def = std::find_if(defs.begin(), defs.end(), [&](const OptionDef& s) { return s.name == name; });
        if (def == defs.end()) {
            error = "unknown option \"--" + name + "\"";
            return std::nullopt;
        }
        if (!def->takesValue) {
            if (inlineValue) {
                error = "option \"--" + name + "\" takes no value";
                return std::nullopt;
            }
            options.m_values[name] = std::string();
            continue;
        }
        if (inlineValue) {
            options.m_values[name] = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next word is taken whatever it looks like: "--keyword --cid" sets keyword to
            // "--cid".
            options.m_values[name] = args[++i];
        } else {
            error = "option \"--" + name + "\" needs a value";
            return std::nullopt;
        }
    }
    return options;
}

std::string Options::Value(std::string_view name) const {
    const auto it = m_values.find(name);
    // A missing option and an empty value both give "", so flags need Has.
    return it == m_values.end() ? std::string() : it->second;
}

std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> parts;
    if (text.empty()) {
        return parts;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // "a,b,,c" gives a, b, an empty part and c; "a," ends with an empty part.
        parts.emplace_back(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return parts;
}

}  // namespace velmora::cli
