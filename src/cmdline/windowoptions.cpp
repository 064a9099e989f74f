#include "cmdline/windowoptions.h"

#include <algorithm>
#include <array>

#include "cmdline/commandline.h"

namespace velmora::cmdline {

namespace {

struct QtOption {
    std::string_view name;
    bool takesValue;
};

// The options that QGuiApplication, QApplication and the X11 platform plugin read from the
// command line themselves; Qt accepts each with one dash or two.
constexpr std::array kQtOptions = {
    QtOption{"-platform", true},        QtOption{"-platformpluginpath", true},
    QtOption{"-platformtheme", true},   QtOption{"-plugin", true},
    QtOption{"-qwindowgeometry", true}, QtOption{"-qwindowtitle", true},
    QtOption{"-qwindowicon", true},     QtOption{"-geometry", true},
    QtOption{"-title", true},           QtOption{"-icon", true},
    QtOption{"-display", true},         QtOption{"-name", true},
    QtOption{"-session", true},         QtOption{"-style", true},
    QtOption{"-stylesheet", true},      QtOption{"-qmljsdebugger", true},
    QtOption{"-reverse", false},        QtOption{"-widgetcount", false},
    QtOption{"-testability", false},    QtOption{"-nograb", false},
    QtOption{"-dograb", false},         QtOption{"-sync", false},
    QtOption{"-visual", true},
};

// The web engine hands everything after this word to Chromium.
constexpr std::string_view kWebEngineArgs = "--webEngineArgs";

const QtOption* FindQtOption(std::string_view word) {
    if (word.starts_with("--")) {
        word.remove_prefix(1);
    }
    const auto it =
        std::find_if(kQtOptions.begin(), kQtOptions.end(), [&](const QtOption& option) { return option.name == word; });
    return it == kQtOptions.end() ? nullptr : &*it;
}

// The words that are not Qt's, in their order.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args) {
    std::vector<std::string> own;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == kWebEngineArgs) {
            break;
        }
        const std::size_t equals = word.find('=');
        if (const QtOption* option = FindQtOption(std::string_view(word).substr(0, equals))) {
            // "-style=fusion" carries its value; "-style fusion" takes the next word.
            if (option->takesValue && equals == std::string::npos && i + 1 < args.size()) {
                ++i;
            }
            continue;
        }
        own.push_back(word);
    }
    return own;
}

}  // namespace

std::optional<int> ParseWindowArguments(const std::vector<std::string>& args, std::string_view version,
                                        std::ostream& out, std::ostream& err) {
    CLI::App app{"Desktop search of an affiliate item catalogue. Its settings are built in.", "velmora"};
    ApplyConventions(app);
    app.set_version_flag("--version", "velmora " + std::string(version), "Print the version and exit");
    app.footer(
        "Qt's own options, such as -platform NAME or -style NAME, are handed to Qt, and so is\n"
        "everything after --webEngineArgs (to the web engine).");
    return Parse(app, WithoutQtOptions(args), out, err);
}

}  // namespace velmora::cmdline
