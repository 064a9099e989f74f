#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/commandline.h"
#include "processcpu.h"
#include "shell/settings.h"
#include "shell/tform1.h"
#include "ui/resultview.h"
#include "ui/webengineflags.h"
#include "ui/webview.h"

namespace velmora::bench {

// How a window benchmark names itself and its count option on its command line.
struct BenchUsage {
    const char* name;
    const char* description;
    const char* countOption;  // "--searches", "--runs"
    const char* countHelp;
};

// What both window benchmarks are told: the catalogue file they serve (100,000 generated
// items, made on first use and kept for the next run) and how many times to measure.
struct BenchOptions {
    std::string catalogue = (std::filesystem::temp_directory_path() / "velmora-bench-100k.db").string();
    int count = 1;
};

// Reads the command line as every program of the project does: --catalogue FILE and the count
// option (a whole number from 1), `options` holding the defaults, and whatever options
// `addMore` adds for one benchmark alone. nullopt: go on; otherwise the exit status, the help
// or the reason for wrong usage having been printed.
inline std::optional<int> ReadBenchOptions(int argc, char** argv, const BenchUsage& usage, BenchOptions& options,
                                           const std::function<void(CLI::App&)>& addMore = {}) {
    CLI::App app{usage.description, usage.name};
    cmdline::ApplyConventions(app);
    app.add_option("--catalogue", options.catalogue, "The catalogue file, generated on first use and kept")
        ->type_name("FILE")
        ->check(cmdline::NonEmpty());
    app.add_option(usage.countOption, options.count,
                   std::string(usage.countHelp) + " (default " + std::to_string(options.count) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, 1000000).description(""));
    if (addMore) {
        addMore(app);
    }
    return cmdline::Parse(app, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

// Before the application object exists: no display is needed, and as root the web engine
// runs only without its sandbox; there is no GPU. Values already set by the caller stay, and
// the program's own engine switches are added.
inline void UseHeadlessWebEngine() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    }
    ui::AddWebEngineFlags();  // as the program runs
    ui::RegisterPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The window's settings for a service at `base` (both addresses), with its credit icons.
inline shell::Settings SettingsFor(const std::string& base) {
    shell::Settings settings;
    settings.service_base_url = base;
    settings.fallback_base_url = base;
    settings.publisher_id = "mm_10011550_0_0";
    settings.credit_icon_base_url = base + "icons/";
    return settings;
}

// A window's hooks for a benchmark: no calculator, no message-loop exit, and its selection
// list, keyword history and template kept in `dataFolder`, never in the user's own.
inline shell::TForm1::Hooks BenchHooks(const std::filesystem::path& dataFolder) {
    shell::TForm1::Hooks hooks;
    hooks.startCalculator = [] { return false; };
    hooks.terminate = [] {};
    hooks.dataFolder = dataFolder;
    return hooks;
}

// Runs the event loop until `done` holds, checked each time `sender` emits `signal`, or until
// `timeoutMs` passes. A real event loop, not QTest's polling wait: the web engine's tasks
// reach the main thread through it, and a wait that sleeps between polls makes every page
// load take a second longer than it does. Nor does it poll on a timer of its own: a timer
// firing every millisecond takes the window's thread from the engine's tasks a thousand times
// a second, on the same two cores, and its cost would be measured along with the window's.
template <typename Sender, typename Signal, typename Predicate>
bool RunUntil(const Sender* sender, Signal signal, Predicate done, int timeoutMs) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Waits until the window has built its web views, which it does once it is first on screen,
// and the result view has completed its start page.
inline bool WaitForStartPage(shell::TForm1& form, int timeoutMs) {
    return RunUntil(
               &form, &shell::TForm1::WebViewsBuilt, [&form] { return form.WebBrowser != nullptr; }, timeoutMs) &&
           RunUntil(
               form.WebBrowser, &ui::ResultView::DocumentCompleted,
               [&form] { return form.WebBrowser->CompletedLoads() >= 1; }, timeoutMs);
}

}  // namespace velmora::bench
