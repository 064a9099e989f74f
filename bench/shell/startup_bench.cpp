// Start-up as a user waits for it: the real program started as a process of its own, from
// exec to its window on screen, each phase named (loading its libraries up to main, the
// application object, the window's constructor, FormCreate with its requests, show to the
// exposed window), against an in-process velmora-service on the port the bench copy of the
// program has built in. Then the memory of the window with its web engine processes after
// fifty tabs of results.
//
//   velmora_startup_bench [--catalogue FILE] [--runs N] [--program PATH]... [--tabs N]
//
// With several --program copies (say, one built before a change and one after) the starts
// alternate between them, so the machine's load falls on each alike.

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "programlaunch.h"
#include "shell/tform1.h"
#include "testservice.h"
#include "ui/keywordbox.h"
#include "ui/numberbox.h"
#include "ui/resultview.h"
#include "ui/skin.h"

namespace {

// Proportional set size of a process in kB (its share of pages it shares with others), so
// the sum over the program and its helper processes counts every page once.
long PssKb(const QString& pid) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:")) {
            return line.mid(4).trimmed().split(' ').front().toLong();
        }
    }
    return 0;
}

// This process and every process below it.
std::vector<QString> ProcessTree() {
    const QString self = QString::number(QCoreApplication::applicationPid());
    std::vector<QString> tree{self};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tree[i]));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray& child : children.readAll().split(' ')) {
                if (!child.trimmed().isEmpty()) {
                    tree.push_back(QString::fromLatin1(child.trimmed()));
                }
            }
        }
    }
    return tree;
}

// A start's phases, each between two of the program's marks.
struct Phase {
    const char* name;
    const char* from;
    const char* to;
};
constexpr Phase kPhases[] = {
    {"exec to main (loading libraries)", "exec", "main"},
    {"application object, skin", "main", "application"},
    {"window's constructor", "application", "constructed"},
    {"FormCreate (check-in, categories)", "constructed", "created"},
    {"show to exposed window", "created", "exposed"},
    {"exec to exposed window", "exec", "exposed"},
    // Marked only by a program that starts its web engine after the window shows.
    {"exposed to web engine started (views built)", "exposed", "web-views"},
    {"exec to web engine started", "exec", "web-views"},
};
// How long after the exposed window a start waits for the "web-views" mark.
constexpr int kWebViewsTimeoutMs = 5000;

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

std::string LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string("?");
}

// Times `runs` starts of each program, alternating between them, and prints each phase as
// min / median / max. The first start of each is a warm-up (the program's files into the
// page cache) and is not counted.
bool TimeLaunches(const std::vector<std::string>& programs, int runs) {
    const QTemporaryDir home;  // the user's home, settings, data and caches, for every start
    const std::string root = home.path().toStdString();
    std::map<std::string, std::string> environment = {
        {"HOME", root},
        {"XDG_CONFIG_HOME", root + "/config"},
        {"XDG_DATA_HOME", root + "/data"},
        {"XDG_CACHE_HOME", root + "/cache"},
    };
    std::vector<std::vector<velmora::bench::LaunchTrace>> traces(programs.size());
    std::printf("load before the starts: %s\n", LoadAverage().c_str());
    for (int run = 0; run <= runs; ++run) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            velmora::bench::LaunchTrace trace = velmora::bench::LaunchUntilExposed(
                programs[p], environment, home.filePath(QStringLiteral("stderr.log")).toStdString(), 60000, "web-views",
                kWebViewsTimeoutMs);
            if (!trace.failure.empty()) {
                std::fprintf(stderr, "%s: %s\n", programs[p].c_str(), trace.failure.c_str());
                return false;
            }
            if (run > 0) {
                traces[p].push_back(std::move(trace));
            }
        }
    }
    std::printf("load after the starts:  %s\n", LoadAverage().c_str());
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::printf("%s, %d starts (min / median / max, ms):\n", programs[p].c_str(), runs);
        for (const Phase& phase : kPhases) {
            std::vector<double> values;
            for (const velmora::bench::LaunchTrace& trace : traces[p]) {
                if (trace.at.contains(phase.from) && trace.at.contains(phase.to)) {
                    values.push_back(static_cast<double>(trace.at.at(phase.to) - trace.at.at(phase.from)) / 1e6);
                }
            }
            if (values.size() != traces[p].size()) {
                std::printf("  %-46s %8s (marked in %zu of %zu starts)\n", phase.name, "-", values.size(),
                            traces[p].size());
                continue;
            }
            const Spread spread = SpreadOf(values);
            std::printf("  %-46s %8.1f %8.1f %8.1f\n", phase.name, spread.min, spread.median, spread.max);
        }
    }
    return true;
}

constexpr velmora::bench::BenchUsage kUsage = {
    "velmora_startup_bench",
    "Times the real program's start from exec to its exposed window, phase by phase, and measures the window's "
    "memory after many tabs.",
    "--runs", "How many starts to time per program"};

}  // namespace

int main(int argc, char** argv) {
    velmora::bench::BenchOptions options;
    options.count = 7;
    std::vector<std::string> programs;
    int tabCount = 50;
    const auto addMore = [&](CLI::App& cli) {
        cli.add_option("--program", programs,
                       "A copy of the program with the bench's service address built in (default: the one built "
                       "beside this bench); give several to compare them")
            ->type_name("PATH");
        cli.add_option("--tabs", tabCount, "How many tabs of results before the memory is measured (default 50)")
            ->type_name("N")
            ->check(CLI::Range(1, 500).description(""));
    };
    if (const auto exit = velmora::bench::ReadBenchOptions(argc, argv, kUsage, options, addMore)) {
        return *exit;
    }
    if (programs.empty()) {
        programs.push_back(VELMORA_BENCH_PROGRAM);
    }
    velmora::bench::UseHeadlessWebEngine();
    QApplication app(argc, argv);
    velmora::ui::ApplySkin(app);
    velmora::testing::TestService service(100000, options.catalogue, VELMORA_BENCH_PORT);
    if (!TimeLaunches(programs, options.count)) {
        return 1;
    }

    const velmora::shell::Settings settings = velmora::bench::SettingsFor(service.BaseUrl());
    const QTemporaryDir dataFolder;  // the window's user data, thrown away at the end
    auto memoryKb = [] {
        long kb = 0;
        for (const QString& pid : ProcessTree()) {
            kb += PssKb(pid);
        }
        return kb;
    };

    // Tabs of results in one window, and the memory of every process of the program. The
    // service shares this process: what the process holds before any window exists is the
    // service's, not the program's.
    const long serviceKb = memoryKb();
    velmora::shell::TForm1 form(settings, velmora::bench::BenchHooks(dataFolder.path().toStdString()));
    form.FormCreate();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form) || !velmora::bench::WaitForStartPage(form, 60000)) {
        std::fprintf(stderr, "the window or its start page never came up\n");
        return 1;
    }
    const char* const keywords[] = {"手机", "连衣裙", "女装",   "T恤",  "羽绒服", "新款", "苹果",
                                    "耳机", "牛仔裤", "运动鞋", "包",   "口红",   "面膜", "零食",
                                    "茶叶", "台灯",   "沙发",   "儿童", "夏季",   "正品"};
    for (int i = 0; i < tabCount; ++i) {
        form.bsSkinComboBox1->SetText(QString::fromUtf8(keywords[static_cast<std::size_t>(i) % std::size(keywords)]));
        // Past the list of keywords a lower price bound keeps each query new.
        form.bsSkinSpinEdit1->SetNumber(i / static_cast<int>(std::size(keywords)));
        const int loads = form.WebBrowser->CompletedLoads();
        form.bsSkinLinkImage1Click();
        if (!velmora::bench::RunUntil(
                form.WebBrowser, &velmora::ui::ResultView::DocumentCompleted,
                [&] { return form.WebBrowser->CompletedLoads() > loads; }, 60000)) {
            std::fprintf(stderr, "a search did not complete\n");
            return 1;
        }
        // How the memory grows with the tabs, though only one page is shown at a time.
        if (form.TabCount() == 1 || form.TabCount() % 10 == 0) {
            std::printf("after %d tab(s): %.1f MB\n", form.TabCount(),
                        static_cast<double>(memoryKb() - serviceKb) / 1024.0);
        }
    }
    const long totalKb = memoryKb();
    for (const QString& pid : ProcessTree()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QByteArray kind = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
        const int type = kind.indexOf("--type=");
        kind = type >= 0 ? kind.mid(type + 7).split('\0').front() : QByteArray("program");
        std::printf("  %-10s %7.1f MB\n", kind.constData(), static_cast<double>(PssKb(pid)) / 1024.0);
    }
    std::printf(
        "after %d tabs: %zu processes; the window and its web engine %.1f MB proportional set size "
        "(the in-process service's %.1f MB not counted); load %s\n",
        form.TabCount(), ProcessTree().size(), static_cast<double>(totalKb - serviceKb) / 1024.0,
        static_cast<double>(serviceKb) / 1024.0, LoadAverage().c_str());
    return 0;
}
