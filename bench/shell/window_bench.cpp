// Times the real window from the search click to the scroll range being set (the page laid
// out, its height reported) and on to the document completion (every picture in), over
// searches with varied keywords against an in-process velmora-service with 100,000 items,
// and splits each search into the service's time, the client's (worker, HTTP, XML), the
// window's own (the click's handler; storing the tab, building and handing over the page)
// and the web engine's (parsing and laying out the page; then fetching and decoding its
// pictures). It also reports the CPU time per search of this process and of the engine's
// renderers, which the machine's other work does not change the way it changes the times.
// Then it switches between the last few tabs and closes tabs, each timed from the click to the
// scroll range of the page shown. With --runs, each run has a window of its own, and every
// figure is given as min / median / max over the runs, beside the machine's load. With
// --close-pause, each close waits that long after the page before it has completed, as a user
// takes a moment to reach the next close button; the window works meanwhile, the clock does not
// run.
//
//   velmora_window_bench [--catalogue FILE] [--searches N] [--runs N] [--close-pause MS]
// The catalogue file is generated on first use (100,000 items) and reused afterwards.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "shell/tform1.h"
#include "testservice.h"
#include "ui/keywordbox.h"
#include "ui/numberbox.h"
#include "ui/resultview.h"
#include "ui/skin.h"
#include "ui/skintabcontrol.h"
#include "ui/tabstrip.h"
#include "ui/windowmessage.h"

namespace {

// Times the window's handling of the worker's message: storing the tab, building the page
// and handing it to the web view all happen inside it.
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    QElapsedTimer clock;
    qint64 messageAt = -1;
    qint64 handledAt = -1;

    bool notify(QObject* receiver, QEvent* event) override {
        if (static_cast<int>(event->type()) != velmora::shell::WM_SEARCH_DONE) {
            return QApplication::notify(receiver, event);
        }
        messageAt = clock.nsecsElapsed();
        const bool result = QApplication::notify(receiver, event);
        handledAt = clock.nsecsElapsed();
        return result;
    }
};

struct Sample {
    double total, service, client, window, engine, complete, pictures;  // milliseconds
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// One run's figures by name, in the order they are printed.
struct RunFigures {
    std::vector<std::pair<std::string, double>> values;
    void Add(const std::string& name, double value) { values.emplace_back(name, value); }
};

void AddDistribution(RunFigures& figures, const std::string& name, const std::vector<double>& values) {
    if (values.empty()) {
        // Kept in its place, so each run lists the same figures: -1 says none was measured.
        for (const char* which : {" p50", " p95", " max"}) {
            figures.Add(name + which, -1);
        }
        return;
    }
    figures.Add(name + " p50", Percentile(values, 0.5));
    figures.Add(name + " p95", Percentile(values, 0.95));
    figures.Add(name + " max", *std::max_element(values.begin(), values.end()));
}

void AddSamples(RunFigures& figures, const char* name, const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& s : samples) {
        values.push_back(s.*field);
    }
    AddDistribution(figures, name, values);
}

std::string LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string("?");
}

constexpr velmora::bench::BenchUsage kUsage = {
    "velmora_window_bench",
    "Times searches in the real window, from the click to the scroll range and to the page's completion, then tab "
    "switches and closes.",
    "--searches", "How many searches to time per run"};

// One window from its start: the searches, then switches between its last tabs and closes.
// Empty figures when the window or its start page never came up.
std::optional<RunFigures> MeasureOneWindow(TimingApplication& app, velmora::testing::TestService& service,
                                           const velmora::shell::Settings& settings, int searches, int closePauseMs) {
    const QTemporaryDir dataFolder;  // the window's user data, thrown away at the end
    velmora::shell::TForm1 form(settings, velmora::bench::BenchHooks(dataFolder.path().toStdString()));
    form.FormCreate();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form) || !velmora::bench::WaitForStartPage(form, 30000)) {
        std::fprintf(stderr, "the window or its start page never came up\n");
        return std::nullopt;
    }

    QElapsedTimer& clock = app.clock;
    clock.start();
    qint64 completed = -1;
    qint64 laidOut = -1;
    bool timingSearch = false;
    QObject::connect(form.WebBrowser, &velmora::ui::ResultView::DocumentCompleted, &form,
                     [&] { completed = clock.nsecsElapsed(); });
    // The first layout report after the page was handed over is the one that set the range.
    QObject::connect(form.WebBrowser, &velmora::ui::ResultView::LayoutReady, &form, [&] {
        if ((!timingSearch || app.handledAt >= 0) && laidOut < 0) laidOut = clock.nsecsElapsed();
    });

    const char* const keywords[] = {"手机",   "连衣裙", "女装",   "T恤",  "羽绒服", "新款", "苹果", "耳机", "牛仔裤",
                                    "运动鞋", "包",     "口红",   "面膜", "零食",   "茶叶", "台灯", "沙发", "儿童",
                                    "夏季",   "正品",   "充电宝", "键盘", "相机",   "手表", "帽子"};
    std::vector<Sample> samples;
    double firstSearch = -1;
    int failures = 0;
    velmora::bench::ProcessTreeCpu cpuAtStart;
    timingSearch = true;
    for (int i = 0; i < searches + 2; ++i) {
        if (i == 2) {
            cpuAtStart = velmora::bench::ReadProcessTreeCpu();
        }
        // Each search a query of its own, so no open tab matches it.
        const std::string keyword = keywords[static_cast<std::size_t>(i) % std::size(keywords)];
        form.bsSkinComboBox1->SetText(QString::fromStdString(keyword));
        // Past the list of keywords a lower price bound keeps each query new.
        form.bsSkinSpinEdit1->SetNumber(i / static_cast<int>(std::size(keywords)));
        form.bsSkinComboBox1->setFocus();
        app.messageAt = app.handledAt = completed = laidOut = -1;
        const int loads = form.WebBrowser->CompletedLoads();
        const qint64 start = clock.nsecsElapsed();
        form.bsSkinLinkImage1Click();
        const qint64 clicked = clock.nsecsElapsed();  // the controls disabled, the worker started
        const bool done = velmora::bench::RunUntil(
            form.WebBrowser, &velmora::ui::ResultView::DocumentCompleted,
            [&] { return form.WebBrowser->CompletedLoads() > loads && completed > 0; }, 30000);
        if (!done || app.messageAt < 0 || app.handledAt < 0 || laidOut < 0) {
            ++failures;
            continue;
        }
        if (i == 0) {
            firstSearch = static_cast<double>(laidOut - start) / 1e6;
        }
        if (i < 2) {
            continue;  // warm-up: the first pages pay for the renderer's start
        }
        Sample s{};
        s.total = static_cast<double>(laidOut - start) / 1e6;
        s.complete = static_cast<double>(completed - start) / 1e6;
        s.pictures = static_cast<double>(completed - laidOut) / 1e6;
        s.service = static_cast<double>(service.LastItemSearchMicros()) / 1e3;
        s.client = static_cast<double>(app.messageAt - clicked) / 1e6 - s.service;
        // Both of the window's turns: the click's handler, and the handler of the worker's message.
        s.window = static_cast<double>((clicked - start) + (app.handledAt - app.messageAt)) / 1e6;
        s.engine = static_cast<double>(laidOut - app.handledAt) / 1e6;
        samples.push_back(s);
    }
    timingSearch = false;
    if (samples.empty()) {
        std::fprintf(stderr, "no search completed (%d failures)\n", failures);
        return std::nullopt;
    }
    const velmora::bench::ProcessTreeCpu cpuAtEnd = velmora::bench::ReadProcessTreeCpu();

    // A click on a tab, or on the close button of the shown one, to the shown page's range.
    velmora::ui::TabStrip* strip = form.bsSkinTabControl1->Bar();
    const auto timeUntilShown = [&](const std::function<void()>& act) {
        laidOut = -1;
        const int loads = form.WebBrowser->CompletedLoads();
        const qint64 start = clock.nsecsElapsed();
        act();
        const bool done = velmora::bench::RunUntil(
            form.WebBrowser, &velmora::ui::ResultView::DocumentCompleted,
            [&] { return form.WebBrowser->CompletedLoads() > loads && laidOut > 0; }, 30000);
        return done ? static_cast<double>(laidOut - start) / 1e6 : -1.0;
    };
    // Back and forth between the last four tabs, as a publisher compares a few searches.
    std::vector<double> switches;
    for (int i = 0; i < 24 && form.TabCount() >= 4; ++i) {
        const int index = form.TabCount() - 1 - (i * 3 + 1) % 4;  // never the tab shown already
        const double ms =
            timeUntilShown([&] { QTest::mouseClick(strip, Qt::LeftButton, {}, strip->TabRect(index).center()); });
        if (ms >= 0) {
            switches.push_back(ms);
        }
    }
    std::vector<double> closes;
    for (int i = 0; i < 8 && form.TabCount() > 1; ++i) {
        if (closePauseMs > 0) {
            QTest::qWait(closePauseMs);
        }
        const double ms =
            timeUntilShown([&] { form.bsSkinTabControl1->CloseButtonClicked(form.bsSkinTabControl1->ItemIndex()); });
        if (ms >= 0) {
            closes.push_back(ms);
        }
    }

    RunFigures figures;
    figures.Add("first search, click to scroll range", firstSearch);
    AddSamples(figures, "click to scroll range", samples, &Sample::total);
    AddSamples(figures, "  service", samples, &Sample::service);
    AddSamples(figures, "  client (worker, HTTP, XML)", samples, &Sample::client);
    AddSamples(figures, "  window (click, tab, page)", samples, &Sample::window);
    AddSamples(figures, "  web engine (load, layout)", samples, &Sample::engine);
    AddSamples(figures, "click to document complete", samples, &Sample::complete);
    AddSamples(figures, "  after the range: pictures", samples, &Sample::pictures);
    AddDistribution(figures, "tab switch, click to scroll range", switches);
    AddDistribution(figures, "tab close, click to neighbour's range", closes);
    // Averages over every timed search, failed ones included: they used the CPU too.
    figures.Add("CPU per search: program", (cpuAtEnd.program - cpuAtStart.program) / searches);
    figures.Add("CPU per search: engine's renderers", (cpuAtEnd.children - cpuAtStart.children) / searches);
    figures.Add("failed searches", failures);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    velmora::bench::BenchOptions options;
    options.count = 50;
    int runs = 1;
    int closePauseMs = 0;
    const auto addMore = [&runs, &closePauseMs](CLI::App& cli) {
        cli.add_option("--runs", runs, "How many windows to measure one after the other (default 1)")
            ->type_name("N")
            ->check(CLI::Range(1, 100).description(""));
        cli.add_option("--close-pause", closePauseMs,
                       "Milliseconds before each tab close, as a user moves to the next close button (default 0)")
            ->type_name("MS")
            ->check(CLI::Range(0, 10000).description(""));
    };
    if (const auto exit = velmora::bench::ReadBenchOptions(argc, argv, kUsage, options, addMore)) {
        return *exit;
    }
    velmora::bench::UseHeadlessWebEngine();
    TimingApplication app(argc, argv);
    velmora::ui::ApplySkin(app);

    std::printf("catalogue: %s (generated on first use)\n", options.catalogue.c_str());
    velmora::testing::TestService service(100000, options.catalogue);
    const velmora::shell::Settings settings = velmora::bench::SettingsFor(service.BaseUrl());

    std::vector<RunFigures> all;
    for (int run = 0; run < runs; ++run) {
        const std::string loadBefore = LoadAverage();
        std::optional<RunFigures> figures = MeasureOneWindow(app, service, settings, options.count, closePauseMs);
        if (!figures) {
            return 1;
        }
        std::printf("run %d: %d searches, %d ms before each close; load before %s, after %s\n", run + 1, options.count,
                    closePauseMs, loadBefore.c_str(), LoadAverage().c_str());
        all.push_back(std::move(*figures));
    }
    std::printf("%-48s %9s %9s %9s   (ms over %d run(s))\n", "", "min", "median", "max", runs);
    for (std::size_t f = 0; f < all.front().values.size(); ++f) {
        std::vector<double> values;
        for (const RunFigures& run : all) {
            values.push_back(run.values[f].second);
        }
        std::sort(values.begin(), values.end());
        std::printf("%-48s %9.2f %9.2f %9.2f\n", all.front().values[f].first.c_str(), values.front(),
                    values[values.size() / 2], values.back());
    }
    return 0;
}
